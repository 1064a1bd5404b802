/*
 * Turns the event loop by hand so that a test can wait without running one. Both waits repeat the
 * same short step; waitFor stretches its limit by the machine's scale, while pumpEvents keeps to
 * the milliseconds it is given.
 */
#include "testsupport/waits.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdlib>

namespace testsupport {
namespace {

double timeScale() {
  bool set = false;
  const double given = qEnvironmentVariable("PIXORRA_TEST_TIME_SCALE").toDouble(&set);
  if (set && given > 0) return given;
  double load = 0;
  const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  if (::getloadavg(&load, 1) != 1) load = 0;
  // A load of 16 on 8 cores gives 3 * 2 = 6, so 5000 ms become 30000.
  return 3 * std::max(1.0, load / double(cores));
}

void processEventsOnce() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Outside a running event loop, windows dropped with deleteLater go here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QThread::msleep(5);
}

}  // namespace

int scaledMs(int ms) {
  // Measured once, at the first call, and kept for the process.
  static const double scale = timeScale();
  return int(std::min(ms * scale, 1e9));
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  const int deadline = scaledMs(timeoutMs);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > deadline) return done();
    processEventsOnce();
  }
  return true;
}

void pumpEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) processEventsOnce();
}

}  // namespace testsupport
