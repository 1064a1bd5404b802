// The screencopy source on sway: chosen by itself, it describes the output in
// device pixels and every grab is the compositor's own screenshot tool's
// picture pixel for pixel, without the pointer. Built once for an output at
// scale 1 and once at scale 2.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <memory>
#include <optional>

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

// The focused window's place as sway tells it, title bar included, in layout
// units: sway's rect leaves the title bar out, deco_rect has its height.
std::optional<QRect> focusedWindowRect(const QJsonObject& node) {
  if (node[QLatin1String("focused")].toBool()) {
    const QJsonObject rect = node[QLatin1String("rect")].toObject();
    const int title = node[QLatin1String("deco_rect")].toObject()[QLatin1String("height")].toInt();
    return QRect(rect[QLatin1String("x")].toInt(), rect[QLatin1String("y")].toInt() - title,
                 rect[QLatin1String("width")].toInt(),
                 rect[QLatin1String("height")].toInt() + title);
  }
  for (const char* children : {"nodes", "floating_nodes"})
    for (const QJsonValue child : node[QLatin1String(children)].toArray())
      if (auto found = focusedWindowRect(child.toObject())) return found;
  return std::nullopt;
}

TEST(Screencopy, WindowIsTheScreenshotToolsPictureOfTheFocusedWindowsPlace) {
  SceneWindow scene(QSize(300, 200));
  ASSERT_TRUE(scene.showAndWait()) << "the scene window is not where the compositor was told";
  const std::optional<QByteArray> tree = Session().swaymsg({"-t", "get_tree"});
  ASSERT_TRUE(tree);
  const std::optional<QRect> rect = focusedWindowRect(QJsonDocument::fromJson(*tree).object());
  ASSERT_TRUE(rect) << "sway has no window focused";

  QProcess grim;
  grim.start(QStringLiteral("grim"), {"-t", "ppm", "-g",
                                      QStringLiteral("%1,%2 %3x%4")
                                          .arg(rect->x())
                                          .arg(rect->y())
                                          .arg(rect->width())
                                          .arg(rect->height()),
                                      "-"});
  ASSERT_TRUE(grim.waitForFinished(30000) && grim.exitCode() == 0);
  const QImage expected = QImage::fromData(grim.readAllStandardOutput(), "PPM");
  ASSERT_EQ(expected.size(), rect->size() * OutputScale());

  QProcess program;
  program.start(QStringLiteral(PIXORRA_BINARY), {"--window", "-"});
  ASSERT_TRUE(program.waitForFinished(60000));
  ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(Differences(QImage::fromData(program.readAllStandardOutput(), "PNG"), expected), 0);
}

}  // namespace
