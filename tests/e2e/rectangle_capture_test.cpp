// The built program on an X server of the test's own, driven from outside:
// Ctrl+R, a drag on the overlay, Ctrl+C, and the clipboard holds the dragged
// part of the screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "testsupport/private_display.h"
#include "testsupport/x11_scene.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");

TEST(RectangleCapture, CtrlRADragAndCtrlCCopyTheDraggedScreenPixels) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  ASSERT_TRUE(x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));
  const testsupport::XConnection own(x.display());
  const testsupport::NoiseWindow noise(own, 1024, 768, 11);
  const QImage screen = testsupport::screenImage(own);
  ASSERT_EQ(screen.width(), 1024);

  QProcess app;
  ASSERT_TRUE(x.start(app)) << app.errorString().toStdString();
  const qint64 pid = app.processId();
  const auto isMain = [&](const testsupport::XWindow& w) {
    return w.pid == pid && w.name == kMainTitle;
  };
  const auto isOverlay = [&](const testsupport::XWindow& w) {
    return w.pid == pid && w.x == 0 && w.y == 0 && w.width == 1024 && w.height == 768;
  };
  const auto xdotool = [&](const QStringList& args) {
    return x.run(QStringLiteral("xdotool"), args).has_value();
  };

  auto main = x.waitForWindow(isMain);
  ASSERT_TRUE(main) << "no main window";
  // No window manager: give the window the focus, then type.
  const auto overlay = x.pressKeysUntil(*main, QStringLiteral("ctrl+r"), isOverlay);
  ASSERT_TRUE(overlay) << "Ctrl+R brought up no overlay";
  ASSERT_TRUE(x.waitForNoWindow(isMain, 5000)) << "the main window stayed on the screen";

  ASSERT_TRUE(xdotool({"mousemove", "300", "200"}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "360", "240"}));
  ASSERT_TRUE(xdotool({"mousemove", "420", "290"}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(x.waitForNoWindow(isOverlay, 5000)) << "the overlay stayed";
  main = x.waitForWindow(isMain);
  ASSERT_TRUE(main) << "the main window did not come back";

  // Copy, then paste the way another program does.
  const std::optional<QByteArray> png = x.copyAndPastePng(*main);
  ASSERT_TRUE(png) << "nothing on the clipboard";
  const QImage copied = QImage::fromData(*png, "PNG");
  ASSERT_EQ(copied.width(), 120);
  ASSERT_EQ(copied.height(), 90);
  int wrong = 0;
  for (int py = 0; py < copied.height(); ++py)
    for (int px = 0; px < copied.width(); ++px)
      if ((copied.pixel(px, py) & 0xFFFFFF) != (screen.pixel(300 + px, 200 + py) & 0xFFFFFF))
        ++wrong;
  EXPECT_EQ(wrong, 0);

  app.terminate();
  if (!app.waitForFinished(5000)) app.kill();
  app.waitForFinished(2000);
}

}  // namespace
