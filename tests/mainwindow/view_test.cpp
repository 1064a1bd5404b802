// The main window's layout and scroll bars on a real X server.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/settings.h"
#include "testsupport/reports.h"
#include "testsupport/waits.h"
#include "testsupport/window_manager.h"

using namespace platform;

namespace {

using testsupport::Report;

// Each test gets a new fixture but reaches the window through Forms, which outlives the fixture,
// so TearDown has to discard the form or its size, picture and zoom could carry over. Tests that
// end with reports.empty() also assert that nothing was reported along the way.
class MainWindowTest : public ::testing::Test {
 protected:
  // Stored in SetUp so that the setting is in place before a test body first asks Forms for the
  // window.
  void SetUp() override { SaveSetting("Pixorra", "Settings", "AutoUpdate", "1"); }
  void TearDown() override {
    Forms::DiscardAll();
    // Lets events still queued after the discard run here, not in the middle of the next test.
    testsupport::pumpEvents(50);
  }

  // The reference is to the form that Forms holds, so it is valid only until TearDown. Because
  // activation fits the bars itself, the pump must finish before a test sets its own picture and
  // calls SetupScrollBars.
  frmScreenCapture& shown() {
    auto& window = Forms::Get<frmScreenCapture>();
    window.Show();
    testsupport::waitFor([&] { return window.Visible(); });
    testsupport::pumpEvents(200);  // activation fits the bars once
    return window;
  }

  // One flat colour is enough, since the tests using this helper look at sizes and positions and
  // not at pixels.
  static Picture image(int width, int height) {
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    return makePicture(pixels);
  }

  // Must stay declared before collect, which holds a reference to it: members are built in order
  // and destroyed in reverse, so the list outlives its collector.
  std::vector<Report> reports;
  testsupport::CollectReports collect{reports};
};

// Sizes mix units: images are in pixels, windows in twips, 15 to the pixel. For "tall", 768 x 15 =
// 11520, less the 4365 high viewport, gives max 7155. The changes fit a twentieth and a fifth of
// max, rounded, plus one: 358 + 1 = 359 and 1431 + 1 = 1432. With max 0 both are 1.
struct BarCase {
  const char* name;
  int imageWidth, imageHeight;
  double windowWidth, windowHeight;  // outer twips
  bool vertical;
  int max, smallChange, largeChange;
  double canvasOffsetAtMax;  // pixels
};

// The name of each case becomes part of its test name, so it must be unique and hold only letters,
// digits and underscores.
class ScrollBarFit : public MainWindowTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(ScrollBarFit, RangesAndFarEdge) {
  const BarCase& c = GetParam();
  auto& window = shown();
  // The window gets its size before the fit because the expected ranges depend on the viewport
  // that this size leaves.
  window.Move(window.Left(), window.Top(), c.windowWidth, c.windowHeight);
  window.Picture2.SetPicture(image(c.imageWidth, c.imageHeight));
  window.SetupScrollBars();

  ScrollBar& bar = c.vertical ? window.VScroll1 : window.HScroll1;
  ScrollBar& other = c.vertical ? window.HScroll1 : window.VScroll1;
  EXPECT_EQ(bar.Max(), c.max);
  EXPECT_EQ(bar.SmallChange(), c.smallChange);
  EXPECT_EQ(bar.LargeChange(), c.largeChange);
  EXPECT_EQ(bar.Visible(), c.max > 0);
  EXPECT_FALSE(other.Visible());

  // A bar with nothing to scroll is hidden, so there is no far edge to try.
  if (c.max > 0) {
    // Setting the value is enough to move the canvas. For "tall", 7155 / 15 = 477 pixels plus a
    // fixed 4 gives -481; for "wide", 7725 / 15 = 515 and the expected offset is 5 more, -520.
    bar.SetValue(c.max);
    EXPECT_DOUBLE_EQ(c.vertical ? window.Picture2.Top() : window.Picture2.Left(),
                     c.canvasOffsetAtMax);
    // The smallest step already carries the fixed 4 pixels, while value 0 puts the canvas back at
    // exactly 0 without them.
    bar.SetValue(1);
    EXPECT_DOUBLE_EQ(c.vertical ? window.Picture2.Top() : window.Picture2.Left(), -(1.0 / 15 + 4));
    bar.SetValue(0);
    EXPECT_EQ(c.vertical ? window.Picture2.Top() : window.Picture2.Left(), 0);
  }
  EXPECT_TRUE(reports.empty());
}

// Window sizes chosen so that the viewport is 4365 twips high or 7635 wide.
INSTANTIATE_TEST_SUITE_P(
    Edges, ScrollBarFit,
    ::testing::Values(BarCase{"tall", 100, 768, 8175, 5715, true, 7155, 359, 1432, -481},
                      BarCase{"wide", 1024, 100, 7755, 6000, false, 7725, 387, 1546, -520},
                      BarCase{"exactly_the_viewport", 100, 291, 8175, 5715, true, 0, 1, 1, 0},
                      BarCase{"small", 50, 40, 8175, 6000, true, 0, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 3840 pixels are 57600 twips; less a viewport of 8055 that leaves a range of 49545, which a
// 16-bit value could not hold.
TEST_F(MainWindowTest, LargeImageScrollsToItsFarCorner) {
  auto& window = shown();
  window.Picture2.SetPicture(image(3840, 2160));
  window.SetupScrollBars();
  ASSERT_TRUE(window.VScroll1.Visible());
  ASSERT_TRUE(window.HScroll1.Visible());
  // Beyond the 16-bit range of the classic bars.
  EXPECT_GT(window.HScroll1.Max(), 32767);
  // Fitted against the viewport as it was before the bars took their room.
  EXPECT_EQ(window.HScroll1.Max(), 3840 * 15 - 8055);
  window.VScroll1.SetValue(window.VScroll1.Max());
  window.HScroll1.SetValue(window.HScroll1.Max());
  // The image's far corner sits at the viewport's far corner (less the fixed offsets).
  EXPECT_DOUBLE_EQ(window.Picture2.Left() + 3840, window.Picture1.Width() / 15 - 5);
  EXPECT_DOUBLE_EQ(window.Picture2.Top() + 2160, window.Picture1.Height() / 15 - 4);
  EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, ViewportFillsTheClientAreaBelowTheToolbar) {
  auto& window = shown();
  window.ArrangeControls();
  EXPECT_DOUBLE_EQ(window.Picture1.Width(), window.ScaleWidth());
  // Top is added because the toolbar takes its room from the viewport's height; the sum must reach
  // the bottom of the client area.
  EXPECT_DOUBLE_EQ(window.Picture1.Top() + window.Picture1.Height(), window.ScaleHeight());
}

TEST_F(MainWindowTest, NegativeComputedSizeSkipsThatStepSilently) {
  auto& window = Forms::Get<frmScreenCapture>();  // not shown: no resize handling
  window.Move(0, 0, 4000, 1000);                  // too low for the viewport
  // Read after the move and before the layout, so that the comparison below shows the height step
  // alone being skipped.
  const double heightBefore = window.Picture1.Height();
  window.ArrangeControls();
  EXPECT_DOUBLE_EQ(window.Picture1.Height(), heightBefore);
  EXPECT_DOUBLE_EQ(window.Picture1.Width(), 4000 - 120);  // the next steps still ran
  // The bar takes its height from the viewport, so it follows the height that was kept.
  EXPECT_DOUBLE_EQ(window.VScroll1.Height(), heightBefore);
  EXPECT_TRUE(reports.empty());
}

struct ResizeCase {
  double width, height, expectedWidth, expectedHeight;
};

// The two sides are corrected separately. A width under 3000 becomes 4000, not 3000, so 2999 x
// 5000 ends as 4000 x 5000, while 3000 x 2000 is just large enough to stay.
TEST_F(MainWindowTest, ResizeKeepsTheMinimumSize) {
  auto& window = shown();
  for (const ResizeCase& c :
       {ResizeCase{2500, 1500, 4000, 2000}, ResizeCase{3000, 2000, 3000, 2000},
        ResizeCase{2999, 5000, 4000, 5000}}) {
    window.Move(window.Left(), window.Top(), c.width, c.height);
    // The correction happens in response to the resize, so events must run before the size is
    // read.
    testsupport::pumpEvents(50);
    EXPECT_DOUBLE_EQ(window.Width(), c.expectedWidth) << c.width << " x " << c.height;
    EXPECT_DOUBLE_EQ(window.Height(), c.expectedHeight) << c.width << " x " << c.height;
  }
  EXPECT_TRUE(reports.empty());
}

// The arrows of a focused bar: Left and Up move the view towards the image's
// start, Right and Down towards its end.
TEST_F(MainWindowTest, ArrowKeysOnAFocusedBarMoveTheViewTheirWay) {
  auto& window = shown();
  window.Picture2.SetPicture(image(2000, 1500));
  window.SetupScrollBars();
  const struct {
    ScrollBar& bar;
    Qt::Key key;
    int direction;
  } cases[] = {{window.HScroll1, Qt::Key_Left, -1},
               {window.HScroll1, Qt::Key_Right, +1},
               {window.VScroll1, Qt::Key_Up, -1},
               {window.VScroll1, Qt::Key_Down, +1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar.Name().toStdString() + " " + QKeySequence(c.key).toString().toStdString());
    ASSERT_TRUE(c.bar.Visible());
    // Starting halfway leaves room for a full step in both directions; at an end the value would
    // be held and the step could not be measured.
    const int middle = c.bar.Max() / 2;
    c.bar.SetValue(middle);
    c.bar.widget()->setFocus();
    // Focus arrives through the X server some time after the request, and a key sent too early
    // would test nothing.
    ASSERT_TRUE(testsupport::waitFor([&] { return c.bar.widget()->hasFocus(); }));
    QTest::keyClick(c.bar.widget(), c.key);
    EXPECT_EQ(c.bar.Value(), middle + c.direction * c.bar.SmallChange());
  }
  EXPECT_TRUE(reports.empty());
}

// The viewport's 3D border stays visible over any part of a scrolled image.
TEST_F(MainWindowTest, TheCanvasNeverCoversTheViewportBorder) {
  auto& window = shown();
  QImage red(2000, 1500, QImage::Format_RGB32);
  red.fill(Qt::red);
  window.Picture2.SetPicture(makePicture(red));
  window.SetupScrollBars();
  // Multiplies before dividing, so part 2 gives exactly Max even when Max is odd.
  const auto fraction = [](ScrollBar& bar, int part) { return bar.Max() * part / 2; };
  for (int part : {0, 1, 2}) {  // start, middle, end of both bars
    SCOPED_TRACE(part);
    window.HScroll1.SetValue(fraction(window.HScroll1, part));
    window.VScroll1.SetValue(fraction(window.VScroll1, part));
    // The grab draws the viewport together with its children, so a canvas lying over the border
    // would show up as red.
    const QImage viewport = window.Picture1.widget()->grab().toImage();
    const int w = viewport.width(), h = viewport.height();
    // Red pixels in the two outermost rows or columns of each side.
    const auto redOn = [&](int x0, int y0, int dx, int dy) {
      int red = 0;
      // (dx, dy) walks along the edge, and swapping the two gives the step to the second line.
      // From (w - 2, 0) with (0, 1), the second pass starts at (w - 1, 0), the last column.
      for (int i = 0; i < 2; ++i)
        for (int x = x0 + i * dy, y = y0 + i * dx; x >= 0 && y >= 0 && x < w && y < h;
             x += dx, y += dy)
          red += viewport.pixel(x, y) == qRgb(255, 0, 0);
      return red;
    };
    EXPECT_EQ(redOn(0, 0, 1, 0), 0) << "top";
    EXPECT_EQ(redOn(0, 0, 0, 1), 0) << "left";
    EXPECT_EQ(redOn(w - 2, 0, 0, 1), 0) << "right";
    EXPECT_EQ(redOn(0, h - 2, 1, 0), 0) << "bottom";
    // Without this check the four zero counts would also pass if the image were not drawn at all.
    EXPECT_EQ(viewport.pixel(w / 2, h / 2), qRgb(255, 0, 0)) << "the image shows inside";
  }
}

// The zoom steps a user expects, both ways from the actual size, held at
// their ends; a fitted zoom steps to its neighbours.
TEST_F(MainWindowTest, ZoomStepsThroughTheUsualPercentages) {
  auto& window = shown();
  window.Picture2.SetPicture(image(800, 600));
  window.SetupScrollBars();
  // The last zoom of each list is repeated to show that another step at the end changes nothing.
  const struct {
    void (frmScreenCapture::*step)();
    std::vector<double> zooms;
  } cases[] = {{&frmScreenCapture::ZoomIn, {1.5, 2, 3, 4, 6, 8, 8}},
               {&frmScreenCapture::ZoomOut, {2.0 / 3, 0.5, 1.0 / 3, 0.25, 0.125, 0.125}}};
  for (const auto& c : cases) {
    // Both lists start from 1, so the zoom left by the previous list has to be reset.
    window.ActualSize();
    for (const double zoom : c.zooms) {
      (window.*c.step)();
      EXPECT_DOUBLE_EQ(window.Zoom(), zoom);
      // The canvas width is rounded to whole pixels: 800 x 2/3 = 533.3 gives 533, and 800 x 1/3 =
      // 266.7 gives 267.
      EXPECT_DOUBLE_EQ(window.Picture2.Width(), std::lround(800 * zoom)) << zoom;
    }
  }
  // 0.7 is not a step itself but lies between 2/3 and 1, so zooming in must go to 1.
  window.Picture2.SetZoom(0.7);
  window.ZoomIn();
  EXPECT_DOUBLE_EQ(window.Zoom(), 1);
  EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, FitToWindowShowsTheWholePictureWithoutBars) {
  auto& window = shown();
  // One picture is too large both ways, one is tall and narrow, and one is smaller than the
  // viewport and must be enlarged.
  for (const QSize size : {QSize(3840, 2160), QSize(600, 2400), QSize(40, 30)}) {
    SCOPED_TRACE(size.width());
    window.SetCurrentPicture(image(size.width(), size.height()),
                             frmScreenCapture::PictureChange::Replace);
    window.ArrangeControls();
    // Fits the bars at actual size first, so that for the large picture FitToWindow has visible
    // bars to hide.
    window.SetupScrollBars();
    window.FitToWindow();
    EXPECT_FALSE(window.VScroll1.Visible());
    EXPECT_FALSE(window.HScroll1.Visible());
    // Measured after the fit, when the bars are gone. The smaller ratio decides, held to the same
    // 0.125 to 8 range at which the zoom steps stop.
    const double wide = window.Picture1.ScaleWidth() / double(size.width());
    const double high = window.Picture1.ScaleHeight() / double(size.height());
    EXPECT_NEAR(window.Zoom(), std::clamp(std::min(wide, high), 0.125, 8.0), 1e-9);
    // Returns to zoom 1 so that the next picture does not start from this fit.
    window.ActualSize();
  }
  EXPECT_TRUE(reports.empty());
}

// What the zoom changes is the view alone: the canvas's image and scale stay
// the picture's, and enlarged pixels are sharp squares.
TEST_F(MainWindowTest, AZoomedCanvasKeepsThePicturesPixels) {
  auto& window = shown();
  QImage pixels(5, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) pixels.setPixel(x, y, qRgb(x * 50, y * 60, 7));
  window.Picture2.SetPicture(makePicture(pixels));
  window.Picture2.SetZoom(3);
  EXPECT_EQ(window.Picture2.ScaleWidth(), 5);
  EXPECT_EQ(window.Picture2.ScaleHeight(), 4);
  EXPECT_EQ(window.Picture2.Image().Width(), 5);
  const QImage shown = window.Picture2.widget()->grab().toImage();
  // Checked first and fatally, because the loops below read all 15 x 12 pixels. Each source pixel
  // must fill a 3 x 3 block: (14, 11) comes from (4, 3).
  ASSERT_EQ(shown.size(), QSize(15, 12));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x)
      ASSERT_EQ(shown.pixel(x, y), pixels.pixel(x / 3, y / 3)) << x << "," << y;
  EXPECT_TRUE(reports.empty());
}

TEST_F(MainWindowTest, MinimiseAndRestoreShowNoError) {
  // Minimising needs a window manager to carry it out, so one must be running before the window is
  // shown.
  testsupport::WindowManager wm;
  ASSERT_TRUE(wm.ready());
  auto& window = shown();
  window.SetWindowState(WindowState::Minimized);
  testsupport::waitFor([&] { return window.GetWindowState() == WindowState::Minimized; });
  // Gives the events that follow the state change time to be handled, since an error raised there
  // is what this test looks for.
  testsupport::pumpEvents(200);
  window.SetWindowState(WindowState::Normal);
  window.Show();
  testsupport::waitFor([&] { return window.GetWindowState() == WindowState::Normal; });
  testsupport::pumpEvents(200);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
