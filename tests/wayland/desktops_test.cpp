// Capture on the desktops people run (built once each for sway, GNOME and
// KDE): the main window is never in the picture, the portal leaves no files
// behind, and what the desktop says about permission reaches the user.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/portal/portal_screenshot.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/screen/screen_source.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"
#include "wayland/wayland_desktop.h"

using namespace platform;

namespace {

// A colour nothing on these desktops shows but the main window's canvas.
constexpr QRgb kMarker = 0xFF13F0A5;

int markerPixels(const QImage& picture) {
  int found = 0;
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) found += (row[x] | 0xFF000000u) == kMarker;
  }
  return found;
}

// A plain window that takes its share of the screen where the compositor
// tiles, and takes it back when the main window goes.
class Neighbour : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x80, 0x40, 0x20));
  }
};

// What a folder holds: names, and the sizes and times of change of its files.
std::string listing(const QString& folder) {
  QStringList entries;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(
           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
    entries << (entry.isDir() ? entry.fileName() + QLatin1Char('/')
                              : QStringLiteral("%1 %2 %3")
                                    .arg(entry.fileName())
                                    .arg(entry.size())
                                    .arg(entry.lastModified().toMSecsSinceEpoch()));
  return entries.join(QLatin1Char('\n')).toStdString();
}

void storeScreenshotAnswer(const char* answer) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
      "org.freedesktop.impl.portal.PermissionStore", answer ? "SetPermission" : "DeletePermission");
  call << QStringLiteral("screenshot");
  if (answer) call << true;
  call << QStringLiteral("screenshot") << QString();
  if (answer) call << QStringList{QString::fromLatin1(answer)};
  QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

class OnThisDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    main().SetScreenSource(*source);
    QImage marker(900, 700, QImage::Format_RGB32);
    marker.fill(kMarker);
    markerPicture = makePicture(marker);
  }
  void TearDown() override {
    Forms::DiscardAll();
    testsupport::pumpEvents(100);
  }

  static frmScreenCapture& main() { return Forms::Get<frmScreenCapture>(); }

  // The main window, in front, showing nothing but the marker in its canvas.
  void showMarkedMainWindow() {
    main().Picture2.SetPicture(markerPicture);
    main().Show();
    testsupport::pumpEvents(300);
  }

  std::unique_ptr<ScreenSource> source = MakeScreenSourceOfThisRun();
  Picture markerPicture;
  std::vector<QString> reports;  // errors reported and message boxes shown
  wayland_desktop::CollectReportsAndBoxes collecting{reports};
};

TEST_F(OnThisDesktop, FullScreenNeverHoldsTheMainWindow) {
  // Tiled, the neighbour fills the main window's place once it has gone, but
  // only in a later frame of the compositor's.
  Neighbour neighbour;
  neighbour.resize(400, 300);
  neighbour.show();
  for (int attempt = 1; attempt <= 20; ++attempt) {
    SCOPED_TRACE(attempt);
    showMarkedMainWindow();
    main().RunCommand(u"mnuFullScreen");
    ASSERT_TRUE(reports.empty()) << reports.front().toStdString();
    const QImage shot = testsupport::imageOf(main().Picture2.GetPicture());
    ASSERT_EQ(shot.size(), wayland_desktop::kOutputPixels);
    EXPECT_EQ(markerPixels(shot), 0) << "the main window is in the picture";
  }
}

TEST_F(OnThisDesktop, CapturesLeaveThePicturesAndHomeFoldersAsTheyWere) {
  const QString home = QDir::homePath();
  const QString pictures = home + QStringLiteral("/Pictures");
  ASSERT_TRUE(QDir().mkpath(pictures));
  QFile mine(pictures + QStringLiteral("/Screenshot.png"));  // a name backends use
  ASSERT_TRUE(mine.open(QIODevice::WriteOnly) && mine.write("the user's own") > 0);
  mine.close();
  const std::string before = listing(home) + "\n" + listing(pictures);
  for (int capture = 1; capture <= 10; ++capture) {
    SCOPED_TRACE(capture);
    ASSERT_FALSE(testsupport::imageOf(source->GrabDesktop()).isNull());
  }
  EXPECT_EQ(listing(home) + "\n" + listing(pictures), before);
}

TEST_F(OnThisDesktop, WithoutAPicturesFolderTheCaptureStillWorks) {
  // KDE's backend cancels without one; the program makes it.
  QDir(QDir::homePath() + QStringLiteral("/Pictures")).removeRecursively();
  EXPECT_FALSE(testsupport::imageOf(source->GrabDesktop()).isNull());
}

TEST_F(OnThisDesktop, AStoredDenialIsToldBeforeTheWindowHidesAndSaysHowToAllowAgain) {
  if (wayland_desktop::Desktop() != QLatin1String("gnome"))
    GTEST_SKIP() << "only GNOME keeps its answer in the permission store";
  storeScreenshotAnswer("no");
  showMarkedMainWindow();
  main().RunCommand(u"mnuFullScreen");
  storeScreenshotAnswer("yes");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports.front().contains("told not to let programs take screenshots"))
      << reports.front().toStdString();
  EXPECT_TRUE(reports.front().contains("DeletePermission screenshot screenshot"));
  EXPECT_TRUE(main().Visible());
  EXPECT_GT(markerPixels(testsupport::imageOf(main().Picture2.GetPicture())), 0)
      << "the picture shown so far is gone";
}

TEST_F(OnThisDesktop, ARequestGivenUpOnIsWithdrawnSoTheNextOneIsAnswered) {
  if (wayland_desktop::Desktop() != QLatin1String("gnome"))
    GTEST_SKIP() << "only GNOME asks before the first screenshot";
  // Nothing stored: the desktop asks, in front of the main window, and
  // nobody answers.
  storeScreenshotAnswer(nullptr);
  showMarkedMainWindow();
  try {
    portal::TakeScreenshot(QDBusConnection::sessionBus(), 2000);
    ADD_FAILURE() << "the desktop did not ask";
  } catch (const RuntimeError& e) {
    EXPECT_TRUE(e.description.contains("did not answer within")) << e.description.toStdString();
  }
  storeScreenshotAnswer("yes");
  EXPECT_FALSE(portal::TakeScreenshot(QDBusConnection::sessionBus(), 20000).isNull());
}

}  // namespace

namespace {

// What a program run to its end said and gave.
struct Finished {
  int status = -1;
  QByteArray out, err;
};

Finished run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  Finished result;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

TEST(CommandLine, TheClipboardKeepsThePictureWhereTheDesktopAllowsElseNothingIsWritten) {
  const QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("screen.png"));
  const Finished pixorra =
      run(QStringLiteral(PIXORRA_BINARY),
          {QStringLiteral("--full-screen"), file, QStringLiteral("--clipboard")});
  if (wayland_desktop::Desktop() == QLatin1String("gnome")) {
    // GNOME offers no data-control protocol.
    EXPECT_EQ(pixorra.status, 1);
    EXPECT_EQ(pixorra.err.count('\n'), 1) << pixorra.err.toStdString();
    EXPECT_TRUE(pixorra.err.contains("does not let a program keep the clipboard"))
        << pixorra.err.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    return;
  }
  ASSERT_EQ(pixorra.status, 0) << pixorra.err.toStdString();
  // The program has ended; another program pastes.
  const Finished paste =
      run(QStringLiteral("wl-paste"), {QStringLiteral("-t"), QStringLiteral("image/png")});
  ASSERT_EQ(paste.status, 0) << paste.err.toStdString();
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(paste.out, saved.readAll());
}

}  // namespace
