// KWin's screenshot interface on the KDE desktop, built twice: for a binary
// whose launcher declares the interface (the kwin source is chosen, every
// grab is KWin's own screenshot pixel for pixel, single windows come with
// their frame, Ctrl+S pressed as a keyboard would captures), and for one
// without (KWin refuses, and the portal captures in its place).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/kwin/kwin_screen_source.h"
#include "platform/runtime/forms.h"
#include "platform/screen/screen_source.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"
#include "wayland/wayland_desktop.h"

using namespace platform;
using namespace wayland_desktop;

namespace {

#if PIXORRA_TEST_KWIN_ADMITTED

// Where `part` lies in `whole`, pixel for pixel (both opaque 32-bit
// pictures); nullopt where it does not.
std::optional<QPoint> placeOf(const QImage& whole, const QImage& part) {
  const size_t row = size_t(part.width()) * 4;
  const auto matchesAt = [&](int x, int y) {
    for (int line = 0; line < part.height(); ++line)
      if (std::memcmp(whole.constScanLine(y + line) + x * 4, part.constScanLine(line), row) != 0)
        return false;
    return true;
  };
  for (int y = 0; y + part.height() <= whole.height(); ++y)
    for (int x = 0; x + part.width() <= whole.width(); ++x)
      if (matchesAt(x, y)) return QPoint(x, y);
  return std::nullopt;
}

// The scene window shown and on the screen as KWin itself sees it; the
// screen then, once two of KWin's pictures in a row agree.
QImage showAndSettle(SceneWindow& scene) {
  scene.show();
  QImage settled;
  testsupport::waitFor(
      [&] {
        const QImage shot = testsupport::KWinOwnScreenshot();
        const bool same = !shot.isNull() && shot == settled && placeOf(shot, scene.picture());
        settled = shot;
        return same;
      },
      20000);
  return settled;
}

TEST(KWinSource, KWinChoosesItAndItDescribesTheOutputInDevicePixels) {
  EXPECT_TRUE(kwin::KWinAdmitsScreenshots());
  const std::unique_ptr<ScreenSource> source = MakeScreenSource(QString());
  ASSERT_EQ(source->Name().toStdString(), "kwin");
  EXPECT_TRUE(source->Can().perOutputPixels);
  EXPECT_TRUE(source->Can().singleWindows);
  EXPECT_FALSE(source->Can().cursor);
  const platform::Desktop desktop = source->Layout();
  ASSERT_EQ(desktop.outputs.size(), 1u);
  EXPECT_FALSE(desktop.outputs[0].name.isEmpty());
  EXPECT_EQ(desktop.outputs[0].place, QRect(QPoint(0, 0), kOutputPixels));
  EXPECT_EQ(desktop.outputs[0].scale, 1);
}

TEST(KWinSource, EveryGrabIsKWinsOwnScreenshotWithoutThePointer) {
  SceneWindow scene(QSize(640, 400));
  const QImage screen = showAndSettle(scene);
  ASSERT_EQ(screen.size(), kOutputPixels) << "the scene never settled on the screen";
  const std::unique_ptr<ScreenSource> source = MakeScreenSource(QStringLiteral("kwin"));
  const Output output = source->Layout().outputs.at(0);
  struct Case {
    const char* what;
    std::function<Picture()> grab;
    QRect area;  // of the screen
  };
  const QRect inside(50, 40, 300, 200), acrossTheEdge(1200, 700, 200, 200);
  const Case cases[] = {
      {"desktop", [&] { return source->GrabDesktop(); }, screen.rect()},
      {"output", [&] { return source->GrabOutput(output); }, screen.rect()},
      {"area", [&] { return source->GrabArea(inside); }, inside},
      {"area beyond the output", [&] { return source->GrabArea(acrossTheEdge); }, acrossTheEdge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage got = testsupport::imageOf(c.grab());
    EXPECT_EQ(got.size(), c.area.size());
    EXPECT_EQ(Differences(got, screen.copy(c.area)), 0);
  }
}

TEST(KWinSource, TheActiveWindowComesWithItsFrameInProcessAndFromTheCommandLine) {
  SceneWindow scene(QSize(500, 300));
  ASSERT_FALSE(showAndSettle(scene).isNull());
  const QImage inProcess =
      testsupport::imageOf(MakeScreenSource(QStringLiteral("kwin"))->GrabActiveWindow());
  EXPECT_TRUE(placeOf(inProcess, scene.picture())) << "not the scene window";
  EXPECT_GT(inProcess.height(), scene.picture().height()) << "no title bar";

  // The command line has no window: the scene stays the active one.
  const QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("window.png"));
  QProcess pixorra;
  pixorra.start(QStringLiteral(PIXORRA_BINARY), {QStringLiteral("--window"), file});
  ASSERT_TRUE(pixorra.waitForFinished(testsupport::scaledMs(30000)));
  ASSERT_EQ(pixorra.exitCode(), 0) << pixorra.readAllStandardError().toStdString();
  const QImage saved(file);
  EXPECT_EQ(Differences(saved, inProcess), 0);
}

TEST(KWinSource, CapturesLeaveThePicturesFolderAsItWas) {
  const QString pictures = QDir::homePath() + QStringLiteral("/Pictures");
  QDir().mkpath(pictures);
  const QStringList before = QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  const std::unique_ptr<ScreenSource> source = MakeScreenSource(QStringLiteral("kwin"));
  for (int capture = 1; capture <= 10; ++capture)
    ASSERT_FALSE(testsupport::imageOf(source->GrabDesktop()).isNull()) << capture;
  EXPECT_EQ(QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// A colour nothing on this desktop shows but the main window's canvas.
constexpr QRgb kMarker = 0xFF13F0A5;

TEST(Keys, CtrlSPressedOnTheKeyboardCapturesTheScreenWithoutTheMainWindow) {
  const std::unique_ptr<ScreenSource> source = MakeScreenSourceOfThisRun();
  frmScreenCapture& main = Forms::Get<frmScreenCapture>();
  main.SetScreenSource(*source);
  QImage marker(600, 400, QImage::Format_RGB32);
  marker.fill(kMarker);
  main.Picture2.SetPicture(makePicture(marker));
  main.Show();
  // Shown and in front: KWin gives it the keyboard.
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        const QImage shot = testsupport::KWinOwnScreenshot();
        return !shot.isNull() && shot.pixel(shot.width() / 2, shot.height() / 2) == kMarker;
      },
      20000));
  // KWin's seat has no keyboard until fake input presses a key, and the
  // window learns it has the keyboard with that first key: Shift, until the
  // window knows it is in front.
  ASSERT_TRUE(testsupport::waitFor(
      [] { return Session().kwinKeys({QStringLiteral("42")}) && QGuiApplication::focusWindow(); },
      20000));
  ASSERT_TRUE(Session().kwinKeys({QStringLiteral("29+31")}));  // Ctrl+S
  QImage shown;
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        shown = testsupport::imageOf(main.Picture2.GetPicture());
        return shown.size() == kOutputPixels;
      },
      20000))
      << "no capture";
  int markers = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) markers += (shown.pixel(x, y) | 0xFF000000u) == kMarker;
  EXPECT_EQ(markers, 0) << "the main window is in the picture";
  Forms::DiscardAll();
}

#else

TEST(WithoutItsLauncher, KWinRefusesAndThePortalCapturesInItsPlace) {
  EXPECT_FALSE(kwin::KWinAdmitsScreenshots());
  const std::unique_ptr<ScreenSource> chosen = MakeScreenSource(QString());
  EXPECT_EQ(chosen->Name().toStdString(), "portal");
  EXPECT_EQ(testsupport::imageOf(chosen->GrabDesktop()).size(), kOutputPixels);
  try {
    MakeScreenSource(QStringLiteral("kwin"))->GrabDesktop();
    ADD_FAILURE() << "KWin took the screenshot";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number, err::kDeviceUnavailable);
    EXPECT_TRUE(e.description.contains("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2"))
        << e.description.toStdString();
  }
}

#endif

}  // namespace
