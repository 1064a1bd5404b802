// Capture Full Screen on a real X server: the picture is the screen without
// the main window, wherever the window was and whatever state it was in.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <vector>

#include "capture/capture.h"
#include "commands/screen_capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/screen.h"
#include "platform/x11/grab_backend_test_seam.h"
#include "testsupport/reports.h"
#include "testsupport/waits.h"
#include "testsupport/window_manager.h"
#include "testsupport/x11_scene.h"

using namespace platform;
using testsupport::ColourWindow;
using testsupport::rgbAt;

namespace {

constexpr uint32_t kOwnColour = 0xFF00FF;  // the main window's canvas; nowhere else

using testsupport::Report;

// Known content under the main window, and the window itself filled with a
// colour of its own.
class FullScreen : public ::testing::Test {
 protected:
  // X puts a newly mapped window above its siblings, so the backdrop has to come first or it would
  // cover the two patches.
  void SetUp() override {
    backdrop = std::make_unique<ColourWindow>(
        x, ColourWindow::Design{.x = 0, .y = 0, .width = 1024, .height = 768, .rgb = 0x2060A0});
    topLeft = std::make_unique<ColourWindow>(
        x, ColourWindow::Design{.x = 0, .y = 0, .width = 40, .height = 30, .rgb = 0xFF0000});
    middle = std::make_unique<ColourWindow>(
        x, ColourWindow::Design{.x = 500, .y = 300, .width = 60, .height = 50, .rgb = 0x00FF00});
  }
  // The main window was handed *source in shownWindow, and source is a fixture member. TearDown
  // runs before the members are destroyed, so the forms are discarded while the source still
  // exists.
  void TearDown() override {
    Forms::DiscardAll();
    testsupport::pumpEvents(50);
  }

  frmScreenCapture& shownWindow() {
    frmScreenCapture& w = Forms::Get<frmScreenCapture>();
    w.SetScreenSource(*source);
    w.Show();
    // At 2400 by 1800 pixels the image is larger than the largest window used here, 1100 by 820,
    // so it can fill the canvas at any of the sizes.
    QImage own(2400, 1800, QImage::Format_RGB32);
    own.fill(0xFF000000u | kOwnColour);
    w.Picture2.SetPicture(makePicture(own));
    testsupport::pumpEvents(200);
    return w;
  }

  // Counts the pixels of the main window's colour, ignoring alpha. One such pixel in a capture
  // means that the window was still on the screen when it was read.
  static int ownPixels(const Picture& picture) {
    const QImage& image = testsupport::imageOf(picture);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == kOwnColour) ++count;
    return count;
  }

  // The view's rule: a bar shows exactly when the image is larger than the viewport.
  static void expectBarsFitTheImage(const frmScreenCapture& w) {
    const Picture image = w.Picture2.GetPicture();
    // Sizes are compared in twips. At 15 twips per pixel an image 768 pixels high needs 11520, and
    // the half twip absorbs rounding when the image fits exactly.
    EXPECT_EQ(w.VScroll1.Visible(),
              image.Height() * Screen::TwipsPerPixelY() > w.Picture1.Height() + 0.5);
    EXPECT_EQ(w.HScroll1.Visible(),
              image.Width() * Screen::TwipsPerPixelX() > w.Picture1.Width() + 0.5);
  }

  // The ASSERT lines stop only this helper and the calling test goes on, but a picture of the
  // wrong size is never probed. (530, 320) lies in the green patch, which spans 500 to 559 and 300
  // to 349, and (1023, 767) is bare backdrop.
  void expectTheScreen(const Picture& picture) {
    ASSERT_EQ(picture.Width(), Screen::PixelWidth());
    ASSERT_EQ(picture.Height(), Screen::PixelHeight());
    EXPECT_EQ(rgbAt(picture, 0, 0), 0xFF0000u);
    EXPECT_EQ(rgbAt(picture, 39, 29), 0xFF0000u);
    EXPECT_EQ(rgbAt(picture, 530, 320), 0x00FF00u);
    EXPECT_EQ(rgbAt(picture, 1023, 767), 0x2060A0u);
    EXPECT_EQ(ownPixels(picture), 0);
  }

  testsupport::XConnection x;
  std::unique_ptr<ScreenSource> source = MakeScreenSource(QStringLiteral("x11"));
  std::unique_ptr<ColourWindow> backdrop, topLeft, middle;
  std::vector<Report> reports;
  testsupport::CollectReports collect{reports};
};

struct Placement {
  const char* what;
  // The test values assume 15 twips per pixel, so a width of 6000 is 400 pixels.
  double left, top, width, height;  // twips
};

class FullScreenPlacement : public FullScreen, public ::testing::WithParamInterface<Placement> {};

TEST_P(FullScreenPlacement, PictureIsTheScreenWithoutTheWindow) {
  const Placement& p = GetParam();
  frmScreenCapture& w = shownWindow();
  w.Move(p.left, p.top, p.width, p.height);
  testsupport::pumpEvents(200);
  // Read back from the window instead of taken from p, so the comparison after the capture is with
  // the place and size it really had.
  const double left = w.Left(), top = w.Top(), width = w.Width(), height = w.Height();

  w.RunCommand(u"mnuFullScreen");
  EXPECT_TRUE(reports.empty());
  expectTheScreen(w.Picture2.GetPicture());
  EXPECT_TRUE(w.Visible());
  EXPECT_EQ(w.Left(), left);
  EXPECT_EQ(w.Top(), top);
  EXPECT_EQ(w.Width(), width);
  EXPECT_EQ(w.Height(), height);
  expectBarsFitTheImage(w);
  // The new picture must start at the top left of the view.
  EXPECT_EQ(w.Picture2.Left(), 0);
  EXPECT_EQ(w.Picture2.Top(), 0);
}

// In pixels, the larger window starts at (-20, -20) and ends at (1080, 800), past all four edges
// of the screen. The one over the right edge runs from 900 to 1300, and the small one still covers
// the whole green patch.
INSTANTIATE_TEST_SUITE_P(
    Places, FullScreenPlacement,
    ::testing::Values(Placement{"over the middle", 450 * 15, 250 * 15, 6000, 4500},
                      Placement{"at the top left", 0, 0, 8000, 6000},
                      Placement{"covering the screen", 0, 0, 1024 * 15, 768 * 15},
                      Placement{"larger than the screen", -300, -300, 1100 * 15, 820 * 15},
                      Placement{"over the right edge", 900 * 15, 600 * 15, 6000, 4500},
                      Placement{"small", 495 * 15, 295 * 15, 4000, 2000}),
    [](const auto& info) {
      std::string name = info.param.what;
      // googletest does not accept spaces in test names, so "at the top left" becomes
      // at_the_top_left.
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST_F(FullScreen, TheScreenAtTheSizeOfTheScreenObject) {
  frmScreenCapture& w = shownWindow();
  CommandServices services = w.Services();
  // Calls the step below the menu command directly. It hides the window and leaves it hidden, so
  // the test has to show it again itself.
  const Picture screen = commands::CaptureScreens(services, commands::Screens::Primary);
  EXPECT_FALSE(w.Visible()) << "the window stays hidden for the caller";
  EXPECT_EQ(screen.Width(),
            static_cast<int>(Screen::Width()) / static_cast<int>(Screen::TwipsPerPixelX()));
  expectTheScreen(screen);
  w.Show();
}

TEST_F(FullScreen, AFailedGrabEmptiesTheCanvasAndTheWindowComesBack) {
  frmScreenCapture& w = shownWindow();
  // A backend whose connection has gone: the engine reports, the capture goes on.
  testsupport::XConnection other;
  auto closed = x11::makeGrabBackend(other.get());
  x11::shutdown(*closed);
  const std::unique_ptr<ScreenSource> unreadable = x11::makeScreenSource(closed);
  w.SetScreenSource(*unreadable);
  w.RunCommand(u"mnuFullScreen");
  // The window outlives this test's local variables, since it is discarded only in TearDown. It
  // must therefore be given back the fixture's source before unreadable is destroyed.
  w.SetScreenSource(*source);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].location, Capture::kLocGrabWindowArea);
  // The canvas held the filled image from shownWindow, so an empty handle shows that a failed grab
  // clears the old picture instead of leaving it to pass for a new one.
  EXPECT_EQ(w.Picture2.GetPicture().Handle(), 0u);
  EXPECT_TRUE(w.Visible());
}

// Maximise and minimise need a window manager.
class ManagedFullScreen : public FullScreen {
 protected:
  // One window manager serves the whole suite. It starts before the first fixture is built and
  // stops after the last one is gone.
  static void SetUpTestSuite() { wm = std::make_unique<testsupport::WindowManager>(); }
  static void TearDownTestSuite() { wm.reset(); }
  static std::unique_ptr<testsupport::WindowManager> wm;
};
std::unique_ptr<testsupport::WindowManager> ManagedFullScreen::wm;

TEST_F(ManagedFullScreen, AMaximisedOrMinimisedWindowComesBackInItsNormalSizeAndPlace) {
  ASSERT_TRUE(wm->ready());
  for (const WindowState state : {WindowState::Maximized, WindowState::Minimized}) {
    frmScreenCapture& w = shownWindow();
    w.Move(300 * 15, 200 * 15, 6000, 4500);
    testsupport::pumpEvents(300);
    // The normal place is noted before the state changes, because this is what the window must
    // return to. It comes back as Normal, not in the state it had when the command ran.
    const double left = w.Left(), top = w.Top(), width = w.Width(), height = w.Height();
    w.SetWindowState(state);
    // The window manager carries out the change in its own time, so the test waits until the
    // window reports the new state.
    ASSERT_TRUE(testsupport::waitFor([&] { return w.GetWindowState() == state; }));
    testsupport::pumpEvents(300);

    w.RunCommand(u"mnuFullScreen");
    testsupport::pumpEvents(300);
    EXPECT_TRUE(reports.empty());
    expectTheScreen(w.Picture2.GetPicture());
    EXPECT_EQ(w.GetWindowState(), WindowState::Normal);
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(w.Left(), left);
    EXPECT_EQ(w.Top(), top);
    EXPECT_EQ(w.Width(), width);
    EXPECT_EQ(w.Height(), height);
    expectBarsFitTheImage(w);
    // Discards the form so that the next state starts from a new window. The reference w must not
    // be used after this.
    Forms::DiscardAll();
    testsupport::pumpEvents(100);
  }
}

// Hiding a framed window is the window manager's business too: the frame
// must be gone before the screen is read.
TEST_F(ManagedFullScreen, ThePictureLacksTheFramedWindow) {
  ASSERT_TRUE(wm->ready());
  // Each round discards its window and builds a new one, so the hiding is tried three times, each
  // on a freshly framed window.
  for (int round = 0; round < 3; ++round) {
    frmScreenCapture& w = shownWindow();
    w.Move(400 * 15, 250 * 15, 6000, 4500);  // over the green window, with its frame
    testsupport::pumpEvents(300);
    w.RunCommand(u"mnuFullScreen");
    EXPECT_TRUE(reports.empty());
    expectTheScreen(w.Picture2.GetPicture());
    Forms::DiscardAll();
    testsupport::pumpEvents(100);
  }
}

}  // namespace
