// The built program from launch to exit, on an X server of the test's own:
// the splash, then the main window, then Ctrl+X ends the process cleanly.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "testsupport/private_display.h"
#include "testsupport/x11_scene.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");
const QString kErrorTitle = QStringLiteral("An Invalid Error Has Occured");

// Asks the window to close, as a window manager's close button does.
void askToClose(const testsupport::XConnection& x, const testsupport::XWindow& window) {
  xcb_connection_t* c = x.get();
  const auto atom = [c](const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window.id.toUInt();
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  x.sync();
}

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

// The main window closed while a start-up error is shown: the program ends
// when the dialog goes too, though it only hides.
TEST(Startup, EndsWhenTheErrorDialogLeftAloneIsCancelled) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  ASSERT_TRUE(
      x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=abc\n"));
  const testsupport::XConnection own(x.display());

  QProcess app;
  app.setProcessEnvironment(x.environment());
  app.setProcessChannelMode(QProcess::ForwardedChannels);
  app.start(QStringLiteral(PIXORRA_BINARY), {});
  ASSERT_TRUE(app.waitForStarted(5000)) << app.errorString().toStdString();
  const qint64 pid = app.processId();
  const auto titled = [pid](const QString& title) {
    return [pid, title](const testsupport::XWindow& w) { return w.pid == pid && w.name == title; };
  };
  const auto main = x.waitForWindow(titled(kMainTitle));
  ASSERT_TRUE(main) << "no main window";
  const auto dialog = x.waitForWindow(titled(kErrorTitle));
  ASSERT_TRUE(dialog) << "no error dialog";

  askToClose(own, *main);
  ASSERT_TRUE(x.waitForNoWindow(titled(kMainTitle), 5000)) << "the main window did not close";
  EXPECT_FALSE(app.waitForFinished(500)) << "ended while the error dialog was still up";

  // Cancel: 111 x 23 pixels at (208, 252) of the dialog's client area.
  x.run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), dialog->id, QStringLiteral("263"),
         QStringLiteral("263"), QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_TRUE(app.waitForFinished(5000)) << "still running with no window";
  if (app.state() != QProcess::NotRunning) {
    app.kill();
    app.waitForFinished(2000);
    return;
  }
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
