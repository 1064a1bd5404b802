// Desktops of several outputs and fractional scales on sway: both Wayland
// sources describe the outputs in their true device pixels, placed at the
// largest scale, every grab and every capture command is the compositor's own
// screenshot tool's picture pixel for pixel, and the next call sees an output
// plugged in. Built for two outputs at scales 1 + 1 and 1 + 2 and
// for one output at 1.5.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/runtime/forms.h"
#include "platform/screen/screen_source.h"
#include "testsupport/reports.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"
#include "wayland/wayland_desktop.h"

using namespace platform;
using namespace wayland_desktop;

namespace {

// The compositor's tool names a fractional output's size from its logical
// one (1280 x 799 at 1.5 for 1280 x 800): compared on the rows it gives.
int differencesFromTool(const QImage& got, const QImage& tool) {
  if (got.width() != tool.width() || std::abs(got.height() - tool.height()) > 1)
    return tool.width() * tool.height();
  return Differences(got.copy(QRect(QPoint(), tool.size())), tool);
}

// The outputs of the bed as the sources should describe them.
std::vector<Output> expectedOutputs() {
  const double largest = std::max(OutputScale(), SecondOutputScale());
  const auto placed = [&](double logicalX, double scale) {
    const QSize logical(int(kOutputPixels.width() / scale), int(kOutputPixels.height() / scale));
    const QSize size = scale == largest ? kOutputPixels
                                        : QSize(int(std::lround(logical.width() * largest)),
                                                int(std::lround(logical.height() * largest)));
    return QRect(QPoint(int(std::lround(logicalX * largest)), 0), size);
  };
  std::vector<Output> outputs{{.name = QStringLiteral("HEADLESS-1"),
                               .place = placed(0, OutputScale()),
                               .scale = OutputScale(),
                               .primary = true}};
  if (SecondOutputScale() > 0)
    outputs.push_back(
        {.name = QLatin1String(kSecondOutputName),
         .place = placed(int(kOutputPixels.width() / OutputScale()), SecondOutputScale()),
         .scale = SecondOutputScale()});
  return outputs;
}

// The whole layout at its largest scale, from each output's own picture as
// the tool takes it, scaled up without filtering; black in the holes. Only
// the rows the tool gives (see differencesFromTool).
QImage expectedDesktop(const platform::Desktop& layout) {
  QImage desktop(layout.Bounds().size(), QImage::Format_RGB32);
  desktop.fill(Qt::black);
  QPainter painter(&desktop);
  int rows = desktop.height();
  for (const Output& output : layout.outputs) {
    QImage own = Session().grim(output.name);
    if (output.scale != layout.LargestScale())
      own = own.scaled(output.place.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    painter.drawImage(output.place.topLeft() - layout.Bounds().topLeft(), own);
    if (own.height() < output.place.height())
      rows = std::min(rows, output.place.top() - layout.Bounds().top() + own.height());
  }
  painter.end();
  return desktop.copy(0, 0, desktop.width(), rows);
}

bool mixedScales() { return SecondOutputScale() > 0 && SecondOutputScale() != OutputScale(); }

const char* const kSources[] = {"screencopy", "portal"};

TEST(Outputs, EverySourceDescribesTheOutputsInTheirTrueDevicePixels) {
  const std::vector<Output> expected = expectedOutputs();
  for (const char* name : kSources) {
    SCOPED_TRACE(name);
    const platform::Desktop layout = MakeScreenSource(QLatin1String(name))->Layout();
    ASSERT_EQ(layout.outputs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].name.toStdString());
      EXPECT_EQ(layout.outputs[i].name, expected[i].name);
      EXPECT_EQ(layout.outputs[i].place, expected[i].place);
      EXPECT_DOUBLE_EQ(layout.outputs[i].scale, expected[i].scale);
      EXPECT_EQ(layout.outputs[i].primary, expected[i].primary);
    }
  }
}

// Where the toolkit draws a window pixel for pixel (not at 1.5), a scene of
// noise on the first output.
std::unique_ptr<SceneWindow> sceneWhereSharp() {
  if (OutputScale() != std::floor(OutputScale())) return nullptr;
  auto scene = std::make_unique<SceneWindow>(QSize(300, 200));
  if (!scene->showAndWait())
    ADD_FAILURE() << "the scene window is not where the compositor was told";
  return scene;
}

TEST(Outputs, EveryGrabIsTheScreenshotToolsPicture) {
  const std::unique_ptr<SceneWindow> scene = sceneWhereSharp();
  for (const char* name : kSources) {
    SCOPED_TRACE(name);
    const std::unique_ptr<ScreenSource> source = MakeScreenSource(QLatin1String(name));
    const platform::Desktop layout = source->Layout();
    // The screencopy source scales each output's own pixels up without
    // filtering. The portal's picture is the compositor's own rendering of the
    // layout, taken as it is: the tool's at one scale, its own on mixed ones.
    const bool portal = QLatin1String(name) == QLatin1String("portal");
    const Picture whole = source->GrabDesktop();
    if (portal && mixedScales()) {
      EXPECT_EQ(testsupport::imageOf(whole).size(), layout.Bounds().size());
      continue;
    }
    const QImage desktop = portal ? Session().grim() : expectedDesktop(layout);
    EXPECT_EQ(differencesFromTool(testsupport::imageOf(whole), desktop), 0);
    // Over the border between the outputs, where there are two.
    const QRect across(layout.outputs.front().place.topRight() - QPoint(150, -40), QSize(300, 200));
    EXPECT_EQ(Differences(testsupport::imageOf(source->GrabArea(across)), desktop.copy(across)), 0);
    for (const Output& output : layout.outputs) {
      SCOPED_TRACE(output.name.toStdString());
      EXPECT_EQ(differencesFromTool(testsupport::imageOf(source->GrabOutput(output)),
                                    Session().grim(output.name)),
                0);
    }
  }
}

class WindowedCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    scene = sceneWhereSharp();
    main().SetScreenSource(*source);
    main().Show();
    testsupport::pumpEvents(300);
  }
  void TearDown() override {
    Forms::DiscardAll();
    scene.reset();
    testsupport::pumpEvents(100);
  }
  static frmScreenCapture& main() { return Forms::Get<frmScreenCapture>(); }
  QImage shown() { return testsupport::imageOf(main().Picture2.GetPicture()); }

  std::vector<testsupport::Report> reports;
  testsupport::CollectReports collect{reports};
  std::unique_ptr<ScreenSource> source = MakeScreenSource(QStringLiteral("screencopy"));
  std::unique_ptr<SceneWindow> scene;
};

TEST_F(WindowedCapture, FullScreenIsThePrimaryOutputAndAllScreensTheLayout) {
  main().RunCommand(u"mnuFullScreen");
  EXPECT_TRUE(main().Visible());
  EXPECT_EQ(differencesFromTool(shown(), Session().grim(QStringLiteral("HEADLESS-1"))), 0);

  main().RunCommand(u"mnuAllScreens");
  EXPECT_TRUE(main().Visible());
  EXPECT_EQ(differencesFromTool(shown(), expectedDesktop(source->Layout())), 0);
  EXPECT_TRUE(reports.empty()) << reports.front().description.toStdString();
}

// Plugged in while the program runs: each source's next call knows. Last, as
// the output stays (sway 1.7 cannot take a headless output away: its commit
// of the disabled output fails).
TEST(Hotplug, TheNextLayoutSeesAnOutputPluggedIn) {
  const auto names = [](const platform::Desktop& layout) {
    QStringList names;
    for (const Output& output : layout.outputs) names << output.name;
    return names;
  };
  const std::unique_ptr<ScreenSource> screencopy = MakeScreenSource(QStringLiteral("screencopy"));
  const std::unique_ptr<ScreenSource> portal = MakeScreenSource(QStringLiteral("portal"));
  const QStringList before = names(screencopy->Layout());
  ASSERT_TRUE(Session().swaymsg({QStringLiteral("create_output")}));
  QStringList plugged;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        plugged = names(screencopy->Layout());
        return plugged.size() == before.size() + 1;
      },
      5000));
  EXPECT_EQ(plugged.mid(0, before.size()), before);
  EXPECT_EQ(names(portal->Layout()), plugged);
}

}  // namespace
