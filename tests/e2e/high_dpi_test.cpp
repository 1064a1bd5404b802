// On a high-DPI desktop (Xft.dpi 192) the full-screen capture still holds
// one pixel per device pixel of the whole screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryFile>

#include "testsupport/private_display.h"
#include "testsupport/x11_scene.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");

TEST(HighDpi, FullScreenCaptureHasEveryDevicePixel) {
  testsupport::PrivateDisplay x({QStringLiteral("1600x900x24")});
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  ASSERT_TRUE(x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));
  // Held open: the server forgets its resources when its last client leaves.
  const testsupport::XConnection own(x.display());
  QTemporaryFile resources;
  ASSERT_TRUE(resources.open());
  resources.write("Xft.dpi: 192\n");
  resources.flush();
  ASSERT_TRUE(x.run(QStringLiteral("xrdb"),
                    {QStringLiteral("-nocpp"), QStringLiteral("-merge"), resources.fileName()}));

  QProcess app;
  ASSERT_TRUE(x.start(app));
  const qint64 pid = app.processId();
  const auto isMain = [&](const testsupport::XWindow& w) {
    return w.pid == pid && w.name == kMainTitle;
  };
  auto main = x.waitForWindow(isMain);
  ASSERT_TRUE(main) << "no main window";

  // Capture, then copy and paste the way another program does.
  const std::optional<QByteArray> png = x.captureScreenAndCopy(main, isMain);
  ASSERT_TRUE(png) << "nothing on the clipboard";
  const QImage copied = QImage::fromData(*png, "PNG");
  EXPECT_EQ(copied.width(), 1600);
  EXPECT_EQ(copied.height(), 900);

  app.terminate();
  if (!app.waitForFinished(5000)) app.kill();
  app.waitForFinished(2000);
}

}  // namespace
