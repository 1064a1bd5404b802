/*
 * Runs the registered trim functions, then returns freed heap to the system, once no use has been
 * noted for a while; one single-shot timer serves them all.
 */
#include "platform/imaging/detail/frame_memory.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <vector>

namespace platform::frame_memory {
namespace {

constexpr int kIdleMs = 3000;

std::vector<void (*)()>& trims() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

void addTrim(void (*trim)()) {
  for (auto known : trims())
    if (known == trim) return;
  trims().push_back(trim);
}

void noteUse() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  static QPointer<QTimer> clock;
  // The application owns the timer and deletes it; the QPointer then reads null, so no dangling
  // timer is started.
  if (!clock) {
    clock = new QTimer(app);
    clock->setSingleShot(true);
    clock->setInterval(kIdleMs);
    QObject::connect(clock, &QTimer::timeout, clock, [] {
      for (auto trim : trims()) trim();
      malloc_trim(0);  // and the freed heap the allocator still holds
    });
  }
  // Restarts a running countdown: uses at 0 s and 2 s give one trim at 5 s.
  clock->start();
}

}  // namespace platform::frame_memory
