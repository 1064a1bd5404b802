#include "capture/countdown.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <utility>

namespace Capture {

struct Countdown::Clock {
  QDeadlineTimer deadline;
  QTimer timer;
};

Countdown::Countdown(double seconds, std::function<void(int)> tick, std::function<void()> done)
    : clock_(std::make_unique<Clock>()), tick_(std::move(tick)), done_(std::move(done)) {
  clock_->deadline =
      QDeadlineTimer(static_cast<qint64>(std::llround(seconds * 1000)), Qt::PreciseTimer);
  clock_->timer.setSingleShot(true);
  clock_->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&clock_->timer, &QTimer::timeout, [this] { step(); });
  clock_->timer.start(0);
}

Countdown::~Countdown() = default;

void Countdown::step() {
  // Rounded up: the capture never comes before the time it was promised.
  const qint64 leftMs = (clock_->deadline.remainingTimeNSecs() + 999'999) / 1'000'000;
  if (leftMs <= 0) {
    done_();  // may destroy this countdown: nothing after it
    return;
  }
  const qint64 wholeSeconds = (leftMs + 999) / 1000;
  if (tick_) tick_(static_cast<int>(wholeSeconds));
  // Until the number shown drops, or the deadline on the last second.
  clock_->timer.start(static_cast<int>(leftMs - (wholeSeconds - 1) * 1000));
}

void WaitOut(double seconds) {
  if (seconds <= 0) return;
  QEventLoop loop;
  const Countdown countdown(seconds, {}, [&] { loop.quit(); });
  loop.exec();
}

}  // namespace Capture
