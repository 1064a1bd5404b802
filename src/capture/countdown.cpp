#include "capture/countdown.h"

#include <QEventLoop>
#include <cmath>
#include <utility>

namespace Capture {

Countdown::Countdown(double seconds, std::function<void(int)> tick, std::function<void()> done)
    : deadline_(static_cast<qint64>(std::llround(seconds * 1000)), Qt::PreciseTimer),
      tick_(std::move(tick)),
      done_(std::move(done)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
  timer_.start(0);
}

void Countdown::step() {
  // Rounded up: the capture never comes before the time it was promised.
  const qint64 leftMs = (deadline_.remainingTimeNSecs() + 999'999) / 1'000'000;
  if (leftMs <= 0) {
    done_();  // may destroy this countdown: nothing after it
    return;
  }
  const qint64 wholeSeconds = (leftMs + 999) / 1000;
  if (tick_) tick_(static_cast<int>(wholeSeconds));
  // Until the number shown drops, or the deadline on the last second.
  timer_.start(static_cast<int>(leftMs - (wholeSeconds - 1) * 1000));
}

void WaitOut(double seconds) {
  if (seconds <= 0) return;
  QEventLoop loop;
  const Countdown countdown(seconds, {}, [&] { loop.quit(); });
  loop.exec();
}

}  // namespace Capture
