// A test binary that starts what tests start (on top of its own X server: a
// second one, a window manager there, a CUPS daemon and the program with its
// output on ours) and then crashes. teardown_test runs it.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>
#include <cstdio>

#include "testsupport/private_cups.h"
#include "testsupport/private_display.h"
#include "testsupport/window_manager.h"

namespace {

TEST(CrashingBinary, StartsHelpersAndCrashes) {
  const testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running());
  const testsupport::WindowManager wm(x.display());
  ASSERT_TRUE(wm.ready());
  const testsupport::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << cups.startError().toStdString();
  QProcess app;
  ASSERT_TRUE(x.start(app));

  std::puts("crashing now");
  std::fflush(stdout);
  std::raise(SIGSEGV);
}

}  // namespace
