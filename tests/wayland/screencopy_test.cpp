// The screencopy source on sway: chosen by itself, it describes the output in
// device pixels and every grab is the compositor's own screenshot tool's
// picture pixel for pixel, without the pointer. Built once for an output at
// scale 1 and once at scale 2.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <memory>

#include "platform/screen/screen_source.h"
#include "testsupport/x11_scene.h"
#include "wayland/wayland_desktop.h"

using namespace platform;
using namespace wayland_desktop;

namespace {

TEST(Screencopy, SwayChoosesItAndItDescribesTheOutputInDevicePixels) {
  const std::unique_ptr<ScreenSource> source = MakeScreenSource(QString());
  ASSERT_EQ(source->Name().toStdString(), "screencopy");
  EXPECT_TRUE(source->Can().perOutputPixels);
  EXPECT_FALSE(source->Can().cursor);
  const platform::Desktop desktop = source->Layout();
  ASSERT_EQ(desktop.outputs.size(), 1u);
  const Output& output = desktop.outputs[0];
  EXPECT_FALSE(output.name.isEmpty());
  EXPECT_EQ(output.place, QRect(QPoint(0, 0), kOutputPixels));
  EXPECT_EQ(output.scale, OutputScale());
  EXPECT_TRUE(output.primary);
}

TEST(Screencopy, EveryGrabIsTheScreenshotToolsPicturePixelForPixel) {
  SceneWindow scene(QSize(300, 200));
  ASSERT_TRUE(scene.showAndWait()) << "the scene window is not where the compositor was told";
  const std::unique_ptr<ScreenSource> source = MakeScreenSource(QStringLiteral("screencopy"));
  const Output output = source->Layout().outputs.at(0);
  const QImage desktop = Session().grim();
  ASSERT_FALSE(desktop.isNull());

  const QRect inside(scene.devicePlace() + QPoint(7, 5), QSize(123, 77));
  const QRect overEdge(QPoint(kOutputPixels.width() - 50, kOutputPixels.height() - 30),
                       QSize(120, 90));
  struct Case {
    const char* what;
    std::function<Picture()> grab;
    QImage expected;
  };
  const Case cases[] = {
      {"the output", [&] { return source->GrabOutput(output); }, Session().grim(output.name)},
      {"the desktop", [&] { return source->GrabDesktop(); }, desktop},
      {"an area on the scene", [&] { return source->GrabArea(inside); }, desktop.copy(inside)},
      // Beyond the output: black, as QImage::copy() leaves it.
      {"an area over the edge", [&] { return source->GrabArea(overEdge); }, desktop.copy(overEdge)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.expected.isNull());
    EXPECT_EQ(Differences(testsupport::imageOf(c.grab()), c.expected), 0);
  }
}

}  // namespace
