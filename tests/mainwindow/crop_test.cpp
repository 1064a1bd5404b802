// Select Crop Area: a drag on the canvas cuts the current image down to the
// rectangle, in image coordinates whatever the scroll position.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/screen.h"
#include "testsupport/reports.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"

using namespace platform;
using testsupport::rgbAt;

namespace {

constexpr uint32_t kBackground = 0x808080;  // the canvas background

// Every pixel says where it is.
uint32_t patternAt(int x, int y) {
  // Low bytes of x and y in red and green, their high bits in the two halves of blue. For (700,
  // 600), 0x2BC and 0x258, that gives 0xBC5822. Positions stay distinct below 4096 each way, and
  // none within 1200 x 900 comes out as the background grey.
  return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) << 4 | (y >> 8)));
}

Picture patternPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, 0xFF000000u | patternAt(x, y));
  return makePicture(image);
}

using testsupport::Report;

// Drives the window through the canvas's own mouse handlers, so no real pointer is involved and
// the coordinates are exact. Every test starts with a 1200 x 900 pattern and with crop mode off.
class Crop : public ::testing::Test {
 protected:
  void SetUp() override {
    w().SetScreenSource(*source);
    w().Show();
    w().Picture2.SetPicture(patternPicture(1200, 900));
    // The picture is put in directly rather than by a command, so the bars are fitted to it here.
    w().SetupScrollBars();
    testsupport::pumpEvents(100);
  }
  void TearDown() override {
    // The window goes before the fixture's members do, as it still refers to the screen source.
    Forms::DiscardAll();
    testsupport::pumpEvents(50);
  }
  static frmScreenCapture& w() { return Forms::Get<frmScreenCapture>(); }

  // Press, a move to the midpoint, a move to the end and a release there. Buttons are numbered 1
  // for left, 2 for right and 4 for middle.
  static void drag(int button, float x1, float y1, float x2, float y2) {
    w().Picture2.MouseDown(button, 0, x1, y1);
    w().Picture2.MouseMove(button, 0, (x1 + x2) / 2, (y1 + y2) / 2);
    w().Picture2.MouseMove(button, 0, x2, y2);
    w().Picture2.MouseUp(button, 0, x2, y2);
  }

  // The image is the pattern from (left, top) on; outside the old image, background.
  static void expectCroppedFrom(const Picture& picture, int left, int top, int oldWidth,
                                int oldHeight) {
    const QImage& image = testsupport::imageOf(picture);
    // Counted and checked once at the end, so a shifted image gives one failure rather than one
    // for each pixel.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const int sx = left + x, sy = top + y;
        // Decided before patternAt is called, which is not meant for negative positions.
        const bool inside = sx >= 0 && sy >= 0 && sx < oldWidth && sy < oldHeight;
        if ((image.pixel(x, y) & 0xFFFFFF) != (inside ? patternAt(sx, sy) : kBackground)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  std::unique_ptr<ScreenSource> source = MakeScreenSourceOfThisRun();
  std::vector<Report> reports;
  // Declared after `reports`, because members are built in order and this one is given a reference
  // to that vector.
  testsupport::CollectReports collect{reports};
};

struct CropCase {
  const char* what;
  int button;
  float x1, y1, x2, y2;
  int left, top, width, height;  // width 0: an empty image
};

class CropDrag : public Crop, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CropDrag, LeavesTheRectangleOfTheImage) {
  const CropCase& c = GetParam();
  w().RunCommand(u"mnuCrop");
  drag(c.button, c.x1, c.y1, c.x2, c.y2);
  testsupport::pumpEvents(50);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(w().CropMode);
  EXPECT_FALSE(w().Dragging);
  EXPECT_FALSE(w().Line1.Visible() || w().Line2.Visible() || w().Line3.Visible() ||
               w().Line4.Visible());
  EXPECT_EQ(w().Picture2.MousePointer(), kPointerDefault);
  const Picture cropped = w().Picture2.GetPicture();
  // An empty rectangle or a button other than the left leaves no picture at all; the old one is
  // not kept.
  if (c.width == 0) {
    EXPECT_EQ(cropped.Handle(), 0u);
    return;
  }
  // The size has to be asserted first: expectCroppedFrom walks the image's own size, so a crop
  // that is too small would pass it.
  ASSERT_EQ(cropped.Width(), c.width);
  ASSERT_EQ(cropped.Height(), c.height);
  expectCroppedFrom(cropped, c.left, c.top, 1200, 900);
}

// The first four drags span the same corners in each direction and must give the same 120 x 90
// rectangle at (300, 200). In "ties_to_even" 300.5 rounds to 300 and 201.5 to 202, so the height
// is 290 - 202 = 88. In "past_the_left_and_top" the width is 30 - (-20) = 50, and the first 20
// columns and 10 rows are background.
INSTANTIATE_TEST_SUITE_P(
    Drags, CropDrag,
    ::testing::Values(CropCase{"down_right", 1, 300, 200, 420, 290, 300, 200, 120, 90},
                      CropCase{"up_left", 1, 420, 290, 300, 200, 300, 200, 120, 90},
                      CropCase{"up_right", 1, 300, 290, 420, 200, 300, 200, 120, 90},
                      CropCase{"down_left", 1, 420, 200, 300, 290, 300, 200, 120, 90},
                      CropCase{"far_corner", 1, 1100, 850, 1200, 900, 1100, 850, 100, 50},
                      CropCase{"ties_to_even", 1, 300.5f, 201.5f, 420, 290, 300, 202, 120, 88},
                      // Dragged past the canvas edges: the part outside is background.
                      CropCase{"past_the_right_and_bottom", 1, 1150, 880, 1230, 930, 1150, 880, 80,
                               50},
                      CropCase{"past_the_left_and_top", 1, 30, 20, -20, -10, -20, -10, 50, 30},
                      CropCase{"click_without_movement", 1, 300, 200, 300, 200, 0, 0, 0, 0},
                      CropCase{"along_the_press_row", 1, 300, 200, 400, 200, 0, 0, 0, 0},
                      CropCase{"right_button", 2, 300, 200, 400, 300, 0, 0, 0, 0},
                      CropCase{"middle_button", 4, 300, 200, 400, 300, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Crop, OnAScrolledViewTheRectangleIsInImageCoordinates) {
  ASSERT_TRUE(w().VScroll1.Visible());
  ASSERT_TRUE(w().HScroll1.Visible());
  w().VScroll1.SetValue(w().VScroll1.Max());
  w().HScroll1.SetValue(w().HScroll1.Max() / 2);
  testsupport::pumpEvents(50);
  // A negative position proves that the canvas really was scrolled; without that the test would
  // show nothing about scrolling.
  ASSERT_LT(w().Picture2.Top(), 0);
  ASSERT_LT(w().Picture2.Left(), 0);

  w().RunCommand(u"mnuCrop");
  // These are positions on the canvas, not in the viewport, so the crop must start at pattern
  // pixel (700, 600) with no scroll offset added.
  drag(1, 700, 600, 760, 640);
  testsupport::pumpEvents(50);
  const Picture cropped = w().Picture2.GetPicture();
  ASSERT_EQ(cropped.Width(), 60);
  ASSERT_EQ(cropped.Height(), 40);
  expectCroppedFrom(cropped, 700, 600, 1200, 900);
  // The old scroll offset must not survive the crop, or the small image would lie outside the
  // viewport.
  EXPECT_EQ(w().Picture2.Left(), 0);
  EXPECT_EQ(w().Picture2.Top(), 0);
  // The small image fits the viewport: the bars go.
  EXPECT_FALSE(w().VScroll1.Visible());
  EXPECT_FALSE(w().HScroll1.Visible());
  EXPECT_EQ(w().Toolbar1.Buttons(11).Value(), 0);
}

TEST_F(Crop, ThePointerIsACrossHairUntilTheRelease) {
  EXPECT_EQ(w().Picture2.MousePointer(), kPointerDefault);
  w().RunCommand(u"mnuCrop");
  EXPECT_TRUE(w().CropMode);
  EXPECT_EQ(w().Picture2.MousePointer(), kPointerCrosshair);
  w().RunCommand(u"mnuCrop");  // again: the same
  EXPECT_EQ(w().Picture2.MousePointer(), kPointerCrosshair);
  w().Picture2.MouseDown(1, 0, 10, 10);
  EXPECT_EQ(w().Picture2.MousePointer(), kPointerCrosshair);
  EXPECT_TRUE(w().Dragging);
  EXPECT_TRUE(w().Line1.Visible());
  w().Picture2.MouseMove(1, 0, 30, 40);
  w().Picture2.MouseUp(1, 0, 30, 40);
  EXPECT_EQ(w().Picture2.MousePointer(), kPointerDefault);
}

TEST_F(Crop, WithCropModeOffThePointerChangesNothing) {
  const Picture before = w().Picture2.GetPicture();
  drag(1, 100, 100, 200, 200);
  EXPECT_EQ(w().Picture2.GetPicture(), before);
  EXPECT_FALSE(w().Line1.Visible());
  EXPECT_FALSE(w().Dragging);

  // After a crop, the next drag does nothing until the command is given again.
  w().RunCommand(u"mnuCrop");
  // The width of 200 checked below shows that this crop took place. The next drag lies within the
  // cropped image, so it would cut again if the mode were still on.
  drag(1, 100, 100, 300, 250);
  const Picture cropped = w().Picture2.GetPicture();
  ASSERT_EQ(cropped.Width(), 200);
  drag(1, 10, 10, 20, 20);
  EXPECT_EQ(w().Picture2.GetPicture(), cropped);
}

TEST_F(Crop, APressBeyondSixteenBitsIsReportedWithTheHandlersCode) {
  w().RunCommand(u"mnuCrop");
  // 33000 is above 32767, the largest signed 16-bit value, while x is in range, so y alone causes
  // the overflow. The failed press does not end crop mode.
  w().Picture2.MouseDown(1, 0, 10, 33000);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, err::kOverflow);
  EXPECT_EQ(reports[0].location, frmScreenCapture::kLocPicture2MouseDown);
  EXPECT_TRUE(w().CropMode);
}

TEST_F(Crop, WithoutAnImageTheBlankScratchBoxBecomesTheImage) {
  w().Picture2.SetPicture(LoadPicture());
  w().RunCommand(u"mnuCrop");
  // With no image to copy from, the result still has the size of the drag, 30 x 20, filled with
  // the background.
  drag(1, 10, 10, 40, 30);
  EXPECT_TRUE(reports.empty());
  const Picture blank = w().Picture2.GetPicture();
  ASSERT_EQ(blank.Width(), 30);
  ASSERT_EQ(blank.Height(), 20);
  EXPECT_EQ(rgbAt(blank, 0, 0), kBackground);
  EXPECT_EQ(rgbAt(blank, 29, 19), kBackground);
}

TEST_F(Crop, CropModeSurvivesANewCapture) {
  testsupport::XConnection x;
  // Covers the screen's top-left 200 x 150 pixels during the capture. The crop from (20, 10) to
  // (70, 40) lies inside it, so its colour shows that the new capture was cut and not the pattern.
  const testsupport::ColourWindow mark(
      x, {.x = 0, .y = 0, .width = 200, .height = 150, .rgb = 0x00C0FF});
  w().RunCommand(u"mnuCrop");
  w().RunCommand(u"mnuFullScreen");
  ASSERT_EQ(w().Picture2.GetPicture().Width(), Screen::PixelWidth());
  ASSERT_TRUE(w().CropMode);
  // The crop command is not given again: the mode set before the capture has to carry this drag.
  drag(1, 20, 10, 70, 40);
  const Picture cropped = w().Picture2.GetPicture();
  ASSERT_EQ(cropped.Width(), 50);
  ASSERT_EQ(cropped.Height(), 30);
  EXPECT_EQ(rgbAt(cropped, 0, 0), 0x00C0FFu);
  EXPECT_EQ(rgbAt(cropped, 49, 29), 0x00C0FFu);
}

// The band's dotted lines show on any image: along each edge some pixels
// differ from the image, on black as on white.
TEST_F(Crop, TheRubberBandShowsOnDarkAndLightImages) {
  for (const QRgb colour : {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(128, 128, 128)}) {
    SCOPED_TRACE(colour);
    QImage plain(200, 150, QImage::Format_RGB32);
    plain.fill(colour);
    w().Picture2.SetPicture(makePicture(plain));
    w().RunCommand(u"mnuCrop");
    // The press and the move leave the drag open, so the band from (20, 20) to (120, 90) is still
    // drawn when the widget is grabbed.
    w().Picture2.MouseDown(1, 0, 20, 20);
    w().Picture2.MouseMove(1, 0, 120, 90);
    const QImage shown = w().Picture2.widget()->grab().toImage();
    // Walks `length` pixels from (x0, y0) in steps of (dx, dy) and counts those that differ from
    // the plain colour.
    const auto marked = [&](int x0, int y0, int dx, int dy, int length) {
      int differing = 0;
      for (int i = 0; i < length; ++i) differing += shown.pixel(x0 + i * dx, y0 + i * dy) != colour;
      return differing;
    };
    // About a quarter of each edge has to stand out: 25 of 100 pixels along the rows, 17 of 70
    // along the columns.
    EXPECT_GE(marked(20, 20, 1, 0, 100), 25) << "along the press row";
    EXPECT_GE(marked(20, 20, 0, 1, 70), 17) << "along the press column";
    EXPECT_GE(marked(120, 20, 0, 1, 70), 17) << "along the pointer column";
    EXPECT_GE(marked(20, 90, 1, 0, 100), 25) << "along the pointer row";
    // Ends the drag, so that the next colour starts with a new press.
    w().Picture2.MouseUp(1, 0, 120, 90);
  }
}

}  // namespace
