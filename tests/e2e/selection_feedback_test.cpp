// The rectangle overlay as the user sees it while picking: the built program
// on an X server of the test's own, driven with XTEST keys and pointer
// (xdotool). Beyond the selection the frozen screen is dimmed, inside it is
// as it was; beside the pointer a magnifier shows the pixels under it and a
// readout the size, the pointer's position and the centre pixel's colour,
// which the overlay's title tells as well. The arrow keys move the pointer by
// one pixel (ten with Shift); Return presses and releases as the button does.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "testsupport/private_display.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");
constexpr uint32_t kGround = 0xC0C0C0;
constexpr uint32_t kDot = 0x3366CC;  // one pixel, where the pointer ends
constexpr int kDotX = 612, kDotY = 410;

uint32_t rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// Pixels of exactly that colour within `around`.
int countOf(const QImage& image, uint32_t colour, const QRect& around) {
  int count = 0;
  const QRect area = around.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += rgb(image, x, y) == colour;
  return count;
}

TEST(SelectionFeedback, KeysAndPointerPickWhatTheOverlayShows) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  ASSERT_TRUE(x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));
  const testsupport::XConnection own(x.display());
  const testsupport::ColourWindow ground(
      own, {.x = 0, .y = 0, .width = 1024, .height = 768, .rgb = kGround});
  const testsupport::ColourWindow dot(
      own, {.x = kDotX, .y = kDotY, .width = 1, .height = 1, .rgb = kDot});
  own.sync();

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
  const auto overlay = x.pressKeysUntil(*main, QStringLiteral("ctrl+r"), isOverlay);
  ASSERT_TRUE(overlay) << "Ctrl+R brought up no overlay";

  // The overlay's title is its readout; wait until it says `expected`.
  QString readout;
  const auto readoutBecomes = [&](const QString& expected) {
    testsupport::waitFor(
        [&] {
          const auto name = x.run(QStringLiteral("xdotool"), {"getwindowname", overlay->id});
          readout = name ? QString::fromUtf8(*name).trimmed() : QString();
          return readout == expected;
        },
        15000);
    return readout == expected;
  };

  ASSERT_TRUE(xdotool({"mousemove", "300", "200"}));
  EXPECT_TRUE(readoutBecomes(QStringLiteral("300, 200 #C0C0C0"))) << readout.toStdString();
  ASSERT_TRUE(xdotool({"key", "Return"}));  // presses where the pointer is
  ASSERT_TRUE(xdotool({"mousemove", "500", "350"}));
  ASSERT_TRUE(xdotool({"mousemove", QString::number(kDotX), QString::number(kDotY)}));
  ASSERT_TRUE(readoutBecomes(QStringLiteral("312 \u00D7 210 at 612, 410 #3366CC")))
      << readout.toStdString();

  // Inside as it was, beyond it dimmed alike in every channel, and the dot
  // magnified beside the pointer; the dimming and the magnifier may reach the
  // screen in separate paints.
  const QRect nearDot(kDotX - 300, kDotY - 300, 600, 600);
  QImage shown;
  testsupport::waitFor(
      [&] {
        shown = testsupport::screenImage(own);
        return rgb(shown, 900, 100) != kGround && countOf(shown, kDot, nearDot) >= 30;
      },
      15000);
  EXPECT_EQ(rgb(shown, 400, 300), kGround) << "the selection is not as it was";
  const uint32_t dimmed = rgb(shown, 900, 100);
  EXPECT_LT(dimmed & 0xFF, kGround & 0xFF) << "beyond the selection not dimmed";
  EXPECT_EQ(dimmed, ((dimmed & 0xFF) * 0x010101)) << "dimmed unevenly";
  EXPECT_EQ(rgb(shown, 100, 700), dimmed);
  // At about 8 times, the centre pixel is a square of dozens of pixels.
  EXPECT_GE(countOf(shown, kDot, nearDot), 30) << "no magnified centre pixel near the pointer";

  // The last pixels with the keys: one to the right, ten down.
  ASSERT_TRUE(xdotool({"key", "Right"}));
  EXPECT_TRUE(readoutBecomes(QStringLiteral("313 \u00D7 210 at 613, 410 #C0C0C0")))
      << readout.toStdString();
  ASSERT_TRUE(xdotool({"key", "shift+Down"}));
  EXPECT_TRUE(readoutBecomes(QStringLiteral("313 \u00D7 220 at 613, 420 #C0C0C0")))
      << readout.toStdString();
  ASSERT_TRUE(xdotool({"key", "Return"}));  // releases: the selection is made
  ASSERT_TRUE(x.waitForNoWindow(isOverlay, 10000)) << "the overlay stayed";
  main = x.waitForWindow(isMain);
  ASSERT_TRUE(main) << "the main window did not come back";

  const std::optional<QByteArray> png = x.copyAndPastePng(*main);
  ASSERT_TRUE(png) << "nothing on the clipboard";
  const QImage copied = QImage::fromData(*png, "PNG");
  ASSERT_EQ(copied.size(), QSize(313, 220));
  EXPECT_EQ(rgb(copied, 0, 0), kGround);
  EXPECT_EQ(rgb(copied, kDotX - 300, kDotY - 200), kDot) << "the picture is not the screen's";

  app.terminate();
  if (!app.waitForFinished(5000)) app.kill();
  app.waitForFinished(2000);
}

}  // namespace
