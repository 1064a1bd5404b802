#include "testlib/gui_wait.h"

#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace testlib {

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Outside a running event loop, windows dropped with deleteLater go here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  }
  return true;
}

void pumpEvents(int ms) {
  waitFor([] { return false; }, ms);
}

WindowManager::WindowManager() {
  qint64 pid = 0;
  if (QProcess::startDetached(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, {},
                              &pid))
    pid_ = pid;
  pumpEvents(700);  // let it take over the screen
}

WindowManager::~WindowManager() {
  if (pid_ <= 0) return;
  ::kill(static_cast<pid_t>(pid_), SIGTERM);
  pumpEvents(300);
}

}  // namespace testlib
