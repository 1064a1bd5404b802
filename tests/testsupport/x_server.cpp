#include "testsupport/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <stdexcept>
#include <string>

#include "testsupport/waits.h"

namespace testsupport {

XServer::XServer(const QStringList& screens) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // -noreset: a server that resets whenever its last client leaves may still be
  // resetting when the next program connects, and on a busy machine that start fails.
  QStringList arguments = {QStringLiteral("-displayfd"), QString::number(ChildProcess::kPassedFd),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                           QStringLiteral("-noreset")};
  for (int i = 0; i < screens.size(); ++i)
    arguments << QStringLiteral("-screen") << QString::number(i) << screens[i];
  try {
    process_ = std::make_unique<ChildProcess>(QStringLiteral("Xvfb"), arguments,
                                              ChildProcess::Options{.passedFd = fds[1]});
  } catch (const std::runtime_error&) {
  }
  close(fds[1]);

  // The number arrives, newline-terminated, once the server accepts clients;
  // the pipe closes early when it fails to start.
  std::string number;
  QElapsedTimer clock;
  clock.start();
  while (process_ && clock.elapsed() < scaledMs(15000)) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (!number.empty()) display_ = QStringLiteral(":") + QString::fromStdString(number);
}

}  // namespace testsupport
