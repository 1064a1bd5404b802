// The built program on an X server made into two RandR monitors, the primary
// on the right so that the origin and the primary differ, driven from outside
// through XTEST (xdotool). Every capture is compared pixel by pixel with the
// server's own image of the same area.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <optional>

#include "testsupport/private_display.h"
#include "testsupport/processes.h"
#include "testsupport/window_manager.h"
#include "testsupport/x11_scene.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");
const QRect kLeft(0, 0, 960, 1080);
const QRect kRight(960, 0, 960, 1080);  // the primary
const QRect kDesktop(0, 0, 1920, 1080);

// Pixels of the picture that differ from the server's image of `area`.
int differences(const QImage& picture, const QImage& screen, const QRect& area) {
  if (picture.size() != area.size()) return area.width() * area.height();
  int wrong = 0;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x)
      if ((picture.pixel(x, y) & 0xFFFFFF) != (screen.pixel(area.x() + x, area.y() + y) & 0xFFFFFF))
        ++wrong;
  return wrong;
}

class TwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.running()) << "Xvfb did not start";
    ASSERT_TRUE(scratch_.isValid());
    ASSERT_TRUE(
        x_.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));
    // The monitors last as long as a client stays connected: this one.
    own_.emplace(x_.display());
    noise_.emplace(*own_, 1920, 1080, 21);
    ASSERT_TRUE(setMonitors({"L 960/254x1080/286+0+0 screen", "*R 960/254x1080/286+960+0 none"}));
    screen_ = testsupport::screenImage(*own_);
    ASSERT_EQ(screen_.size(), kDesktop.size());
  }

  // Each "NAME GEOMETRY OUTPUTS" as xrandr --setmonitor takes it; those
  // there before go.
  bool setMonitors(const QStringList& monitors) const {
    for (const char* name : {"L", "R"})
      x_.run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QLatin1String(name)});
    for (const QString& monitor : monitors) {
      if (!x_.run(QStringLiteral("xrandr"),
                  QStringList{QStringLiteral("--setmonitor")} + monitor.split(QLatin1Char(' '))))
        return false;
    }
    return true;
  }

  testsupport::Ran pixorra(const QStringList& args) const {
    return testsupport::runPixorra(x_.environment(), args);
  }
  QString file(const QString& name) const { return scratch_.filePath(name); }

  bool xdotool(const QStringList& args) const {
    return x_.run(QStringLiteral("xdotool"), args).has_value();
  }

  testsupport::PrivateDisplay x_{{QStringLiteral("1920x1080x24")}};
  QTemporaryDir scratch_;
  std::optional<testsupport::XConnection> own_;
  std::optional<testsupport::NoiseWindow> noise_;
  QImage screen_;  // the server's own image, taken as the monitors were set
};

TEST_F(TwoMonitors, TheCommandLineCapturesThePrimaryEveryMonitorOrOneByName) {
  struct Case {
    QStringList args;
    QRect area;
  };
  const Case cases[] = {
      {{"--full-screen"}, kRight},
      {{"--all-screens"}, kDesktop},
      {{"--screen", "L"}, kLeft},
      {{"--screen", "R"}, kRight},
  };
  for (const Case& c : cases) {
    const QString out = file(QStringLiteral("shot.png"));
    const testsupport::Ran o = pixorra(c.args + QStringList{out});
    const QString what = c.args.join(QLatin1Char(' '));
    ASSERT_EQ(o.exitCode, 0) << what.toStdString() << ": " << o.err.toStdString();
    EXPECT_EQ(differences(QImage(out), screen_, c.area), 0) << what.toStdString();
  }

  const testsupport::Ran unknown =
      pixorra({"--screen", "HDMI-9", file(QStringLiteral("none.png"))});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(unknown.err.contains("\"HDMI-9\"") && unknown.err.contains("L") &&
              unknown.err.contains("R"))
      << unknown.err.toStdString();

  const testsupport::Ran help = pixorra({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("  L  960 x 1080 at 0, 0")) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("  R  960 x 1080 at 960, 0 (primary)")) << help.out.toStdString();
}

TEST_F(TwoMonitors, HolesAreTransparentAndTheNextCaptureSeesANewLayout) {
  // The right monitor shorter than the left: below it is nobody's picture.
  ASSERT_TRUE(setMonitors({"L 960/254x1080/286+0+0 screen", "*R 960/254x700/185+960+0 none"}));
  const QString all = file(QStringLiteral("all.png"));
  ASSERT_EQ(pixorra({"--all-screens", all}).exitCode, 0);
  const QImage picture(all);
  ASSERT_EQ(picture.size(), kDesktop.size());
  EXPECT_EQ(qAlpha(picture.pixel(1500, 900)), 0);
  EXPECT_EQ(picture.pixel(1500, 900) & 0xFFFFFF, 0u);
  EXPECT_EQ(differences(picture.copy(kLeft), screen_, kLeft), 0);
  EXPECT_EQ(differences(picture.copy(960, 0, 960, 700), screen_, QRect(960, 0, 960, 700)), 0);

  const QString primary = file(QStringLiteral("primary.png"));
  ASSERT_EQ(pixorra({"--full-screen", primary}).exitCode, 0);
  EXPECT_EQ(differences(QImage(primary), screen_, QRect(960, 0, 960, 700)), 0);
}

// The windowed program under a window manager: Ctrl+S is the primary
// monitor; Ctrl+R covers both monitors, a drag across the border gives
// exactly the pixels under it, and Escape cancels (the overlay, above the
// manager, takes the keyboard itself).
TEST_F(TwoMonitors, TheWindowedProgramCapturesThePrimaryAndDragsAcrossMonitors) {
  const testsupport::WindowManager wm(x_.display());
  ASSERT_TRUE(wm.ready());
  QProcess app;
  ASSERT_TRUE(x_.start(app)) << app.errorString().toStdString();
  const qint64 pid = app.processId();
  const auto isMain = [&](const testsupport::XWindow& w) {
    return w.pid == pid && w.name == kMainTitle;
  };
  const auto isOverlay = [&](const testsupport::XWindow& w) {
    return w.pid == pid && QRect(w.x, w.y, w.width, w.height) == kDesktop;
  };
  std::optional<testsupport::XWindow> main = x_.waitForWindow(isMain);
  ASSERT_TRUE(main) << "no main window";

  const std::optional<QByteArray> full = x_.captureScreenAndCopy(main, isMain);
  ASSERT_TRUE(full) << "Ctrl+S and Ctrl+C copied nothing";
  EXPECT_EQ(differences(QImage::fromData(*full, "PNG"), screen_, kRight), 0);

  const auto showOverlay = [&] {
    return x_.pressKeysUntil(*main, QStringLiteral("ctrl+r"), isOverlay).has_value();
  };
  ASSERT_TRUE(showOverlay()) << "Ctrl+R brought up no overlay over both monitors";
  ASSERT_TRUE(x_.waitForNoWindow(isMain, 5000));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(x_.waitForNoWindow(isOverlay, 5000)) << "Escape did not cancel the overlay";
  main = x_.waitForWindow(isMain);
  ASSERT_TRUE(main) << "the main window did not come back";

  ASSERT_TRUE(showOverlay());
  ASSERT_TRUE(xdotool({"mousemove", "900", "500"}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "960", "550"}));
  ASSERT_TRUE(xdotool({"mousemove", "1020", "600"}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(x_.waitForNoWindow(isOverlay, 5000)) << "the overlay stayed";
  main = x_.waitForWindow(isMain);
  ASSERT_TRUE(main) << "the main window did not come back";
  std::optional<QByteArray> png;
  for (int attempt = 0; attempt < 5 && !(png && !png->isEmpty()); ++attempt) {
    x_.pressKeys(*main, QStringLiteral("ctrl+c"));
    png = x_.paste(QStringLiteral("image/png"));
    xdotool({"key", "Return"});
  }
  ASSERT_TRUE(png && !png->isEmpty()) << "nothing on the clipboard";
  EXPECT_EQ(differences(QImage::fromData(*png, "PNG"), screen_, QRect(900, 500, 120, 100)), 0);

  app.terminate();
  if (!app.waitForFinished(5000)) app.kill();
  app.waitForFinished(2000);
}

}  // namespace
