// One QApplication per test binary, on an Xvfb of the binary's own, so that
// binaries run side by side without taking each other's focus. The second
// screen is 8-bit PseudoColor, for the palette capture path.
// PIXORRA_TEST_SHARED_DISPLAY=1 uses $DISPLAY instead. Each binary also gets
// settings and runtime folders of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "commands/command_table.h"
#include "testsupport/scratch_env.h"
#include "testsupport/x_server.h"

int main(int argc, char** argv) {
  std::optional<testsupport::XServer> server;
  if (!std::getenv("PIXORRA_TEST_SHARED_DISPLAY")) {
    server.emplace(QStringList{QStringLiteral("1024x768x24"), QStringLiteral("800x600x8")});
    if (!server->running()) {
      std::fprintf(stderr, "could not start Xvfb for the tests\n");
      return 1;
    }
    setenv("DISPLAY", server->display().toLocal8Bit().constData(), 1);
  }
  const testsupport::SessionFolders session;
  setenv("XDG_CONFIG_HOME", session.config().toLocal8Bit().constData(), 1);
  setenv("XDG_RUNTIME_DIR", session.runtime().toLocal8Bit().constData(), 1);
  // The program captures through X11, under a Wayland session too.
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  QApplication app(argc, argv);
  commands::InstallMainWindowCommands();  // as the program's start does
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
