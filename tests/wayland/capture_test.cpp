// Capture on a Wayland desktop: the screen comes through the desktop portal,
// pixel for pixel and without the program's own window, and a rectangle
// dragged on the overlay delivers exactly the screen's pixels under it. Built
// once for an output at scale 1 and once at scale 2.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <vector>

#include "capture/frm_capture_rectangle.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/screen.h"
#include "platform/screen/screen_source.h"
#include "platform/x11/x11_screen_source.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"
#include "wayland/wayland_desktop.h"

using namespace platform;
using namespace wayland_desktop;

namespace {

class WaylandCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    scene = std::make_unique<SceneWindow>(QSize(300, 200));
    ASSERT_TRUE(scene->showAndWait()) << "the scene window is not where the compositor was told";
    main().SetScreenSource(*source);
    main().Show();
    // Tiled below the floating scene, it covers the rest of the output.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return Differences(Session().grim(), ExpectedScreen(*scene)) != 0; }, 10000))
        << "the main window never showed";
  }
  void TearDown() override {
    Forms::DiscardAll();
    scene.reset();
    // The next test starts on the bare output.
    EXPECT_TRUE(testsupport::waitFor([] {
      return Differences(Session().grim(), BareScreen()) == 0;
    })) << "windows stayed on the output";
  }

  static frmScreenCapture& main() { return Forms::Get<frmScreenCapture>(); }

  std::unique_ptr<ScreenSource> source = MakeScreenSourceOfThisRun();
  std::unique_ptr<SceneWindow> scene;
  std::vector<QString> reports;  // errors reported and message boxes shown
  CollectReportsAndBoxes collecting{reports};
};

TEST_F(WaylandCapture, ThePortalServesThisDesktopInDevicePixels) {
  EXPECT_EQ(source->Name().toStdString(), "portal");
  EXPECT_FALSE(source->Can().placeOwnWindows);
  EXPECT_EQ(Screen::PixelWidth(), kOutputPixels.width());
  EXPECT_EQ(Screen::PixelHeight(), kOutputPixels.height());
}

TEST_F(WaylandCapture, FullScreenIsTheDesktopPixelForPixelWithoutTheMainWindow) {
  main().RunCommand(u"mnuFullScreen");
  EXPECT_TRUE(reports.empty()) << reports.front().toStdString();
  EXPECT_TRUE(main().Visible());
  // The main window covered the whole output: any part of it in the picture
  // would differ from the desktop below.
  EXPECT_EQ(Differences(testsupport::imageOf(main().Picture2.GetPicture()), ExpectedScreen(*scene)),
            0);
}

TEST_F(WaylandCapture, ARectangleDragDeliversExactlyThePixelsUnderIt) {
  const QImage screen = ExpectedScreen(*scene);
  main().RunCommand(u"mnuRectangle");
  ASSERT_TRUE(Forms::IsLoaded<frmCaptureRectangle>());
  // With the scene gone from the desktop, only the overlay still shows it:
  // the overlay covers the whole output with the frozen screen, exactly.
  scene->hide();
  EXPECT_TRUE(
      testsupport::waitFor([&] { return Differences(Session().grim(), screen) == 0; }, 10000))
      << "the overlay does not show the frozen screen over the whole output";

  // Across the scene's top-left corner, in the overlay's pixels.
  frmCaptureRectangle& o = Forms::Get<frmCaptureRectangle>();
  const QRect dragged(QPoint(150, 90), QPoint(429, 289));
  o.Picture1.MouseDown(1, 0, dragged.left(), dragged.top());
  o.Picture1.MouseMove(1, 0, dragged.right() + 1, dragged.bottom() + 1);
  o.Picture1.MouseUp(1, 0, dragged.right() + 1, dragged.bottom() + 1);
  EXPECT_TRUE(testsupport::waitFor([] {
    return !Forms::IsLoaded<frmCaptureRectangle>() && main().Visible();
  })) << "the overlay stayed, or the main window did not come back";

  EXPECT_TRUE(reports.empty()) << reports.front().toStdString();
  EXPECT_EQ(Differences(testsupport::imageOf(main().Picture2.GetPicture()), screen.copy(dragged)),
            0);
}

#if PIXORRA_TEST_XWAYLAND
// The compositor's X server for X11 programs is known as such, so an X11
// program there reads the screen through the portal too.
TEST(XWayland, IsKnownForWhatItIs) {
  int screen = 0;
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(
      xcb_connect(qgetenv("DISPLAY").constData(), &screen), &xcb_disconnect);
  ASSERT_EQ(xcb_connection_has_error(x.get()), 0);
  EXPECT_TRUE(x11::IsXWayland(x.get()));
}
#endif

}  // namespace
