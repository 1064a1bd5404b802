// The built program from launch to exit, on an X server of the test's own:
// the splash, then the main window, then Ctrl+X ends the process cleanly.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>

#include "testsupport/private_display.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");

// The splash is 450 × 250 from edge to edge; its client area is that less
// the thin border.
bool isSplash(const testsupport::XWindow& w, qint64 pid) {
  return w.pid == pid && w.width <= 450 && w.width >= 436 && w.height <= 250 && w.height >= 236 &&
         w.name != kMainTitle;
}

TEST(Startup, SplashThenMainWindowThenCtrlXEnds) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  // Without the update check the main window follows the splash after a second.
  ASSERT_TRUE(x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));

  QProcess app;
  ASSERT_TRUE(x.start(app)) << app.errorString().toStdString();
  const qint64 pid = app.processId();

  const auto splash =
      x.waitForWindow([&](const testsupport::XWindow& w) { return isSplash(w, pid); });
  ASSERT_TRUE(splash) << "no splash window";
  // Centred on the 1024 x 768 screen (a thin border either way).
  const auto centred = [](const testsupport::XWindow& w) {
    return std::abs(w.x + w.width / 2 - 512) <= 8 && std::abs(w.y + w.height / 2 - 384) <= 8;
  };
  EXPECT_TRUE(centred(*splash)) << "splash at " << splash->x << "," << splash->y << " size "
                                << splash->width << "x" << splash->height;

  const auto main = x.waitForWindow(
      [&](const testsupport::XWindow& w) { return w.pid == pid && w.name == kMainTitle; });
  ASSERT_TRUE(main) << "no main window";
  EXPECT_TRUE(
      x.waitForNoWindow([&](const testsupport::XWindow& w) { return isSplash(w, pid); }, 5000))
      << "the splash stayed after the main window came up";

  x.endWithCtrlX(app, *main);
  ASSERT_EQ(app.state(), QProcess::NotRunning) << "Ctrl+X did not end the program";
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
