#pragma once
// Waiting on a real X server: pump events until a condition holds.

#include <QString>
#include <functional>

namespace testlib {

// Processes events until done() is true or the deadline passes; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// Processes events for the given time.
void pumpEvents(int ms);

// A light window manager on $DISPLAY for tests that need one (minimise,
// maximise, frames); stopped when the object goes.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  long long pid_ = 0;
};

}  // namespace testlib
