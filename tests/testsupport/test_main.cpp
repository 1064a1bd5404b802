// One QApplication per test binary, on an Xvfb of the binary's own, so that
// binaries run side by side without taking each other's focus. The second
// screen is 8-bit PseudoColor, for the palette capture path.
// PIXORRA_TEST_SHARED_DISPLAY=1 uses $DISPLAY instead. Each binary also gets
// a settings folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_window_commands.h"

namespace {

pid_t startPrivateXServer() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "1024x768x24", "-screen", "1", "800x600x8", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  if (display.empty()) return -1;
  setenv("DISPLAY", (":" + display).c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t server = -1;
  if (!getenv("PIXORRA_TEST_SHARED_DISPLAY")) {
    server = startPrivateXServer();
    if (server < 0) {
      std::fprintf(stderr, "could not start Xvfb for the tests\n");
      return 1;
    }
  }
  int result;
  {
    const QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    basGeneral::WireMainWindowCommands();  // as the program's start does
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  return result;
}
