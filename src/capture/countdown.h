#pragma once
// The one delay before a capture, for the command line's --delay and the
// program's Capture with Delay: a precise timer on the event loop, which keeps
// running meanwhile, counting down in whole seconds.

#include <functional>
#include <memory>

namespace Capture {

class Countdown {
 public:
  // Starts on the next turn of the event loop: tick runs with the whole
  // seconds left (5, 4, .. 1) first and whenever they drop, done once the time
  // is up (it may destroy the countdown). No tick for no delay.
  Countdown(double seconds, std::function<void(int secondsLeft)> tick, std::function<void()> done);
  ~Countdown();
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;

 private:
  struct Clock;  // the deadline and the timer that steps towards it
  void step();

  std::unique_ptr<Clock> clock_;
  std::function<void(int)> tick_;
  std::function<void()> done_;
};

// Waits the delay out in an event loop of its own (the command line's runs).
void WaitOut(double seconds);

}  // namespace Capture
