// The capture engine on a real X server: known windows on the screen read back
// pixel for pixel, in the display's own format, through the program's path.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <cstdlib>
#include <memory>
#include <vector>

#include "capture/capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/screen/screen_source.h"
#include "platform/x11/grab_backend_test_seam.h"
#include "testsupport/private_display.h"
#include "testsupport/reports.h"
#include "testsupport/waits.h"
#include "testsupport/window_manager.h"
#include "testsupport/x11_scene.h"

namespace {

using platform::Picture;
using testsupport::ColourWindow;
using testsupport::rgbAt;

// What the procedures report instead of showing it.
struct ReportLog {
  // collect is built from reports, so reports has to stay the first member: it is constructed
  // before the collector and destroyed after it.
  std::vector<testsupport::Report> reports;
  testsupport::CollectReports collect{reports};
};

// googletest builds a new fixture object for each test, so a test starts with its own connection,
// its own source and an empty log. Members are initialised in the order they are declared, and
// desktop is asked from source, so source must stay above it.
class CaptureEngine : public ::testing::Test {
 protected:
  testsupport::XConnection x;
  std::unique_ptr<platform::ScreenSource> source =
      platform::MakeScreenSource(QStringLiteral("x11"));
  platform::WindowHandle desktop = source->DesktopWindow();
  ReportLog log;
};

// Each patch is probed on its outermost pixels, because an error of one pixel in origin or size
// shows there first. The red patch is 40 by 30 at the origin, so (39, 29) is its last pixel and
// (40, 29) is already outside.
TEST_F(CaptureEngine, DesktopGrabHasTheScreensSizeAndPixels) {
  const ColourWindow topLeft(x, {.x = 0, .y = 0, .width = 40, .height = 30, .rgb = 0xFF0000});
  const ColourWindow middle(x, {.x = 500, .y = 300, .width = 60, .height = 50, .rgb = 0x00FF00});
  const ColourWindow corner(x, {.x = 1014, .y = 758, .width = 10, .height = 10, .rgb = 0x0000FF});

  const Picture picture = Capture::GrabWindowArea(*source, desktop, false, 0, 0, 1024, 768);
  ASSERT_NE(picture.Handle(), 0u);
  EXPECT_EQ(picture.Width(), 1024);
  EXPECT_EQ(picture.Height(), 768);
  EXPECT_TRUE(picture.Palette().empty());
  EXPECT_EQ(testsupport::imageOf(picture).format(), QImage::Format_RGB32);
  EXPECT_EQ(rgbAt(picture, 0, 0), 0xFF0000u);
  EXPECT_EQ(rgbAt(picture, 39, 29), 0xFF0000u);
  EXPECT_NE(rgbAt(picture, 40, 29), 0xFF0000u);
  EXPECT_EQ(rgbAt(picture, 500, 300), 0x00FF00u);
  EXPECT_EQ(rgbAt(picture, 559, 349), 0x00FF00u);
  EXPECT_EQ(rgbAt(picture, 1023, 767), 0x0000FFu);
  // The blue corner covers columns 1014 to 1023 and rows 758 to 767. Column 1013 is just left of
  // it in both probes, so the two are compared with each other and the test needs no fixed value
  // for the background.
  EXPECT_EQ(rgbAt(picture, 1013, 767), rgbAt(picture, 1013, 757));  // left of the corner
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(CaptureEngine, AreaStartsAtItsTopLeftOnEitherSurfaceOfTheDesktop) {
  const ColourWindow mark(x, {.x = 500, .y = 300, .width = 60, .height = 50, .rgb = 0x00FF00});
  for (const bool clientArea : {false, true}) {
    // The green mark starts at (500, 300) and the area at (490, 295), so inside the picture the
    // mark begins at (10, 5) and ends at (69, 54), which is 10 + 60 - 1 and 5 + 50 - 1. The probes
    // sit on both sides of its left and right edges. The desktop has no border, so both values of
    // clientArea must give the same result.
    const Picture picture =
        Capture::GrabWindowArea(*source, desktop, clientArea, 490, 295, 100, 80);
    ASSERT_EQ(picture.Width(), 100);
    ASSERT_EQ(picture.Height(), 80);
    EXPECT_NE(rgbAt(picture, 9, 5), 0x00FF00u) << clientArea;
    EXPECT_EQ(rgbAt(picture, 10, 5), 0x00FF00u) << clientArea;
    EXPECT_EQ(rgbAt(picture, 69, 54), 0x00FF00u) << clientArea;
    EXPECT_NE(rgbAt(picture, 70, 54), 0x00FF00u) << clientArea;
  }
}

TEST_F(CaptureEngine, ClientAreaLiesInsideTheBorderAndTheWholeWindowIncludesIt) {
  // X places a window by the outer corner of its border, while the window's own coordinates start
  // inside it. With a border of 5, the 80 by 60 content becomes 90 by 70 over all.
  const ColourWindow framed(x, {.x = 200,
                                .y = 100,
                                .width = 80,
                                .height = 60,
                                .rgb = 0xFFFF00,
                                .border = 5,
                                .borderRgb = 0x0000FF});
  const Picture client = Capture::GrabWindowArea(*source, framed.id(), true, 0, 0, 80, 60);
  EXPECT_EQ(rgbAt(client, 0, 0), 0xFFFF00u);
  EXPECT_EQ(rgbAt(client, 79, 59), 0xFFFF00u);
  // The offset counts from the client origin, so (10, 20) with a size of 5 by 5 lies wholly in the
  // yellow content.
  const Picture inner = Capture::GrabWindowArea(*source, framed.id(), true, 10, 20, 5, 5);
  EXPECT_EQ(inner.Width(), 5);
  EXPECT_EQ(rgbAt(inner, 0, 0), 0xFFFF00u);

  // Seen with its border, the content starts at (5, 5) and ends at (84, 64), which is 5 + 79 and 5
  // + 59. Pixels 0 to 4 and the last pixel (89, 69) therefore belong to the blue border.
  const Picture whole = Capture::GrabWindowArea(*source, framed.id(), false, 0, 0, 90, 70);
  EXPECT_EQ(rgbAt(whole, 0, 0), 0x0000FFu);
  EXPECT_EQ(rgbAt(whole, 4, 4), 0x0000FFu);
  EXPECT_EQ(rgbAt(whole, 5, 5), 0xFFFF00u);
  EXPECT_EQ(rgbAt(whole, 84, 64), 0xFFFF00u);
  EXPECT_EQ(rgbAt(whole, 89, 69), 0x0000FFu);
}

TEST_F(CaptureEngine, WholeWindowOfAManagedWindowIsItsFrame) {
  // The window manager must be running before the client window is mapped, since it is the map
  // request that makes it add a frame. Declared first, it also outlives the client.
  const testsupport::WindowManager wm;
  ASSERT_TRUE(wm.ready());
  const ColourWindow client(
      x, {.x = 300, .y = 200, .width = 120, .height = 90, .rgb = 0xFF00FF, .managed = true});
  // Where the frame and the client are on the screen, as the server sees it.
  auto parentOf = [&](xcb_window_t window) {
    // xcb hands over replies as malloc'ed memory that the caller owns, hence std::free as the
    // deleter here and for the other replies below.
    auto tree = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr), &std::free);
    return tree ? tree->parent : XCB_NONE;
  };
  const xcb_window_t root = x.screen(-1)->root;
  // Framing happens in another process after the map request, so the test polls until the client's
  // parent is something other than the root window.
  ASSERT_TRUE(testsupport::waitFor([&] { return parentOf(client.id()) != root; }))
      << "the window manager did not frame the window";
  testsupport::pumpEvents(200);
  xcb_window_t frame = parentOf(client.id());
  // A window manager may nest the client several windows deep. The loop climbs until the parent is
  // the root, and the window it stops at is the outermost frame, the one a whole-window grab is
  // expected to show.
  for (;;) {
    auto up = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), frame), nullptr), &std::free);
    if (up->parent == up->root) break;
    frame = up->parent;
  }
  // Translates the client's origin (0, 0) into the frame's coordinates. The result is the width of
  // the left decoration and the height of the title bar, which differ between window managers and
  // themes and so are measured, not assumed.
  auto inFrame = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
      xcb_translate_coordinates_reply(
          x.get(), xcb_translate_coordinates(x.get(), client.id(), frame, 0, 0), nullptr),
      &std::free);
  ASSERT_TRUE(inFrame);
  const int dx = inFrame->dst_x, dy = inFrame->dst_y;
  // The probe at row dy - 1 below needs at least one row of frame above the client. With dy at 0
  // it would read outside the picture.
  ASSERT_GT(dy, 0) << "the frame has no title bar";

  // The client is 120 by 90, so 200 by 200 leaves room for 80 columns and 110 rows of decoration
  // before the client's last pixel at (dx + 119, dy + 89) would fall outside the picture.
  const Picture whole = Capture::GrabWindowArea(*source, client.id(), false, 0, 0, 200, 200);
  EXPECT_NE(rgbAt(whole, 0, 0), 0xFF00FFu);
  EXPECT_NE(rgbAt(whole, dx, dy - 1), 0xFF00FFu);
  EXPECT_EQ(rgbAt(whole, dx, dy), 0xFF00FFu);
  EXPECT_EQ(rgbAt(whole, dx + 119, dy + 89), 0xFF00FFu);
  const Picture clientArea = Capture::GrabWindowArea(*source, client.id(), true, 0, 0, 120, 90);
  EXPECT_EQ(rgbAt(clientArea, 0, 0), 0xFF00FFu);
  EXPECT_EQ(rgbAt(clientArea, 119, 89), 0xFF00FFu);
}

TEST_F(CaptureEngine, AreaBeyondTheScreenComesOutBlack) {
  const ColourWindow corner(x, {.x = 1014, .y = 758, .width = 10, .height = 10, .rgb = 0x0000FF});
  // Only 10 of the 20 columns and rows exist on a 1024 by 768 screen. The picture still has the
  // size asked for: indices 0 to 9 hold the blue window, and everything from 10 on is black.
  const Picture past = Capture::GrabWindowArea(*source, desktop, false, 1014, 758, 20, 20);
  ASSERT_EQ(past.Width(), 20);
  ASSERT_EQ(past.Height(), 20);
  EXPECT_EQ(rgbAt(past, 0, 0), 0x0000FFu);
  EXPECT_EQ(rgbAt(past, 9, 9), 0x0000FFu);
  EXPECT_EQ(rgbAt(past, 10, 0), 0u);
  EXPECT_EQ(rgbAt(past, 0, 10), 0u);
  EXPECT_EQ(rgbAt(past, 19, 19), 0u);

  // A window partly off the screen gives its visible part.
  const ColourWindow offLeft(x, {.x = -20, .y = 100, .width = 50, .height = 50, .rgb = 0x00FFFF});
  // The window starts at x = -20, so its columns 0 to 19 are off the screen and column 20 is the
  // one at screen x = 0. The visible part keeps its place in the picture and is not shifted to the
  // left.
  const Picture partly = Capture::GrabWindowArea(*source, offLeft.id(), true, 0, 0, 50, 50);
  EXPECT_EQ(rgbAt(partly, 19, 10), 0u);
  EXPECT_EQ(rgbAt(partly, 20, 10), 0x00FFFFu);
  EXPECT_EQ(rgbAt(partly, 49, 49), 0x00FFFFu);

  // An area with no pixel on the screen is still a valid request: it gives a black picture of full
  // size, not an empty one.
  const Picture nowhere = Capture::GrabWindowArea(*source, desktop, false, -500, -500, 30, 30);
  ASSERT_EQ(nowhere.Width(), 30);
  EXPECT_EQ(rgbAt(nowhere, 29, 29), 0u);
}

TEST_F(CaptureEngine, EarlierPicturesKeepTheirPixels) {
  const ColourWindow patch(x, {.x = 100, .y = 100, .width = 50, .height = 50, .rgb = 0xFF0000});
  // The same screen is grabbed again and again while the patch changes colour and the earlier
  // pictures are still held. If a later grab wrote into pixels that first or second still use,
  // their colour at (120, 120) would change.
  const Picture first = Capture::GrabWindowArea(*source, desktop, false, 0, 0, 1024, 768);
  patch.setBackground(0x00FF00);
  const Picture second = Capture::GrabWindowArea(*source, desktop, false, 0, 0, 1024, 768);
  patch.setBackground(0x0000FF);
  Picture third = Capture::GrabWindowArea(*source, desktop, false, 0, 0, 1024, 768);
  third = Picture();  // its pixels go back for the next grab
  const Picture fourth = Capture::GrabWindowArea(*source, desktop, false, 0, 0, 1024, 768);
  EXPECT_EQ(rgbAt(first, 120, 120), 0xFF0000u);
  EXPECT_EQ(rgbAt(second, 120, 120), 0x00FF00u);
  EXPECT_EQ(rgbAt(fourth, 120, 120), 0x0000FFu);
  // A copy that is changed does not reach the picture.
  QImage copy = testsupport::imageOf(first);
  // QImage shares its data between copies until one is written to, so setPixel has to give this
  // copy its own pixels before it changes any.
  copy.setPixel(120, 120, 0xFFFFFFFF);
  EXPECT_EQ(rgbAt(first, 120, 120), 0xFF0000u);
}

TEST_F(CaptureEngine, BadRequestsAreReportedWithTheEnginesCode) {
  struct Case {
    const char* what;
    platform::WindowHandle window;
    int32_t width, height;
  };
  // The first two cases have a bad window and a valid size; the others have a valid window and a
  // bad size. 70000 by 70000 is 4.9 billion pixels, more than a 32-bit count can hold.
  const Case cases[] = {
      {"no window", 0, 10, 10},
      {"a window that does not exist", 0x7FFFFF0, 10, 10},
      {"a negative width", desktop, -1, 10},
      {"a negative height", desktop, 10, -5},
      {"a size beyond any bitmap", desktop, 70000, 70000},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the count of exactly one below belongs to this request alone.
    // That count is asserted, not just expected, because reports[0] is read right after it.
    log.reports.clear();
    const Picture picture =
        Capture::GrabWindowArea(*source, c.window, false, 0, 0, c.width, c.height);
    EXPECT_EQ(picture.Handle(), 0u) << c.what;
    ASSERT_EQ(log.reports.size(), 1u) << c.what;
    EXPECT_EQ(log.reports[0].location, Capture::kLocGrabWindowArea) << c.what;
  }
  log.reports.clear();
  // A zero width also gives an empty picture, but silently: zero means nothing to do, while a
  // negative size is an error.
  EXPECT_EQ(Capture::GrabWindowArea(*source, desktop, false, 0, 0, 0, 10).Handle(), 0u);
  EXPECT_TRUE(log.reports.empty()) << "an empty area is no error";
}

// The palette display is screen 1 of the test server (8-bit PseudoColor).
class PaletteDisplay : public CaptureEngine {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running. The root is checked first,
  // because x.screen(1) is dereferenced straight after.
  void SetUp() override {
    root = platform::ScreenRootWindow(1);
    if (root == 0) GTEST_SKIP() << "the X server has no second, 8-bit screen";
    xcb_screen_t* s = x.screen(1);
    if (s->root_depth != 8) GTEST_SKIP() << "screen 1 is not 8-bit";
    cmap = s->default_colormap;
  }
  // Asks the server for all 256 cells in index order, so entry i is the colour of pixel value i. X
  // gives 16 bits per channel and the high byte is kept: 0xC000, 0x4000, 0x2000 becomes 0xC04020.
  // The rgb pointer points into reply, which must live until the loop is done.
  std::vector<uint32_t> colormap() const {
    std::vector<uint32_t> pixels(256);
    for (uint32_t i = 0; i < 256; ++i) pixels[i] = i;
    auto reply = std::unique_ptr<xcb_query_colors_reply_t, decltype(&std::free)>(
        xcb_query_colors_reply(x.get(), xcb_query_colors(x.get(), cmap, 256, pixels.data()),
                               nullptr),
        &std::free);
    std::vector<uint32_t> entries;
    const xcb_rgb_t* rgb = xcb_query_colors_colors(reply.get());
    for (int i = 0; i < 256; ++i)
      entries.push_back((rgb[i].red >> 8) << 16 | (rgb[i].green >> 8) << 8 | rgb[i].blue >> 8);
    return entries;
  }
  platform::WindowHandle root = 0;
  xcb_colormap_t cmap = 0;
};

TEST_F(PaletteDisplay, PictureCarriesTheColourMapAsItWasAtTheCapture) {
  // A writable cell, so that its colour can change after the capture.
  auto cells = std::unique_ptr<xcb_alloc_color_cells_reply_t, decltype(&std::free)>(
      xcb_alloc_color_cells_reply(x.get(), xcb_alloc_color_cells(x.get(), 0, cmap, 1, 0), nullptr),
      &std::free);
  ASSERT_TRUE(cells);
  const uint32_t cell = xcb_alloc_color_cells_pixels(cells.get())[0];
  // The sync makes sure the server has handled the new colour before the test goes on. Without it
  // the request could still sit in the connection's buffer.
  auto store = [&](uint16_t r, uint16_t g, uint16_t b) {
    const xcb_coloritem_t item{
        cell, r, g, b, XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_GREEN | XCB_COLOR_FLAG_BLUE, 0};
    xcb_store_colors(x.get(), cmap, 1, &item);
    x.sync();
  };
  store(0xC000, 0x4000, 0x2000);
  const ColourWindow known(
      x, {.x = 10, .y = 20, .width = 30, .height = 30, .rgb = 0x123456, .screen = 1});
  xcb_screen_t* s = x.screen(1);
  const xcb_window_t cellWindow = xcb_generate_id(x.get());
  // xcb reads the values in the order of the mask bits from low to high: first the background
  // pixel, then override-redirect. The background is the cell's raw index, so the window follows
  // whatever colour the cell holds.
  const uint32_t values[] = {cell, 1};
  xcb_create_window(x.get(), 8, cellWindow, s->root, 100, 100, 20, 20, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(x.get(), cellWindow);
  x.sync();

  // Read only after both windows exist, so that the colours allocated for them are already in the
  // map the picture is compared with.
  const std::vector<uint32_t> before = colormap();
  const Picture picture = Capture::GrabWindowArea(*source, root, false, 0, 0, 800, 600);
  // Recolours the cell after the grab. The picture must go on showing 0xC04020, which works only
  // if it keeps its own palette instead of looking up the live map.
  store(0x0000, 0xFF00, 0x0000);

  ASSERT_EQ(picture.Width(), 800);
  EXPECT_EQ(testsupport::imageOf(picture).format(), QImage::Format_Indexed8);
  ASSERT_EQ(picture.Palette().size(), 256u);
  EXPECT_EQ(picture.Palette(), before);
  EXPECT_EQ(picture.Palette()[cell], 0xC04020u);
  EXPECT_EQ(rgbAt(picture, 105, 105), 0xC04020u);
  EXPECT_EQ(rgbAt(picture, 10, 20), 0x123456u);
  EXPECT_EQ(rgbAt(picture, 39, 49), 0x123456u);
  EXPECT_EQ(testsupport::imageOf(picture).pixelIndex(105, 105), static_cast<int>(cell));

  // The window has not been redrawn, and its pixels still hold the same index. Only the cell
  // changed, so green here shows that each grab reads the colour map anew.
  const Picture later = Capture::GrabWindowArea(*source, root, false, 100, 100, 20, 20);
  EXPECT_EQ(rgbAt(later, 0, 0), 0x00FF00u);
  xcb_destroy_window(x.get(), cellWindow);
  xcb_free_colors(x.get(), cmap, 0, 1, &cell);
  x.sync();
}

// Other pixel formats, with and without shared memory, on a server of the
// test's own.
struct FormatCase {
  // Index into the list of screens that SetUpTestSuite passes to the server, so the two lists must
  // keep the same order.
  int screen;
  int depth;
  QImage::Format format;
  bool palette;
};

class PixelFormats : public ::testing::TestWithParam<std::tuple<FormatCase, bool>> {
 protected:
  static void SetUpTestSuite() {
    server = std::make_unique<testsupport::PrivateDisplay>(
        QStringList{"320x240x24", "320x240x16", "320x240x15", "320x240x8"});
    // Held for the whole suite: Xvfb resets when its last client goes.
    connection = std::make_unique<testsupport::XConnection>(server->display());
  }
  // The reverse of the set-up: the connection is closed while its server is still running.
  static void TearDownTestSuite() {
    connection.reset();
    server.reset();
  }
  static std::unique_ptr<testsupport::PrivateDisplay> server;
  static std::unique_ptr<testsupport::XConnection> connection;
};
std::unique_ptr<testsupport::PrivateDisplay> PixelFormats::server;
std::unique_ptr<testsupport::XConnection> PixelFormats::connection;

TEST_P(PixelFormats, KnownColoursReadBackInTheDisplaysFormat) {
  const auto [format, shm] = GetParam();
  const testsupport::XConnection& own = *connection;
  ASSERT_EQ(own.screen(format.screen)->root_depth, format.depth);
  const ColourWindow red(
      own, {.x = 0, .y = 0, .width = 16, .height = 8, .rgb = 0xFF0000, .screen = format.screen});
  const ColourWindow green(
      own, {.x = 100, .y = 50, .width = 16, .height = 8, .rgb = 0x00FF00, .screen = format.screen});
  // 313 + 7 is 320 and 232 + 8 is 240, so this window ends exactly on the last pixel of the
  // screen.
  const ColourWindow blue(
      own, {.x = 313, .y = 232, .width = 7, .height = 8, .rgb = 0x0000FF, .screen = format.screen});

  auto backend =
      platform::x11::makeGrabBackend(own.get(), {.useShm = shm, .defaultScreen = format.screen});
  // Checks that the backend took the path that was asked for. If it fell back, the shared memory
  // cases would test the plain one a second time.
  EXPECT_EQ(platform::x11::usesShm(*backend), shm);
  const std::unique_ptr<platform::ScreenSource> source = platform::x11::makeScreenSource(backend);
  ReportLog log;
  {
    const platform::WindowHandle root = source->DesktopWindow();
    EXPECT_EQ(root, own.screen(format.screen)->root);
    // Whole screen, an odd-sized inner area and one hanging over the edge.
    const Picture whole = Capture::GrabWindowArea(*source, root, false, 0, 0, 320, 240);
    // The area starts one pixel above and left of the green window, so (1, 1) is green's first
    // pixel and (0, 0) is background. Three pixels do not fill a 32-bit unit at 8 or 16 bits each,
    // so a mistake in row padding would show here.
    const Picture inner = Capture::GrabWindowArea(*source, root, false, 99, 49, 3, 3);
    // Columns 310 to 322 and rows 230 to 240 leave 10 by 10 pixels on the screen. Blue starts at
    // (3, 2), from 313 - 310 and 232 - 230, (9, 9) is the last real pixel, and column 10 and row
    // 10 are black.
    const Picture edge = Capture::GrabWindowArea(*source, root, false, 310, 230, 13, 11);
    EXPECT_TRUE(log.reports.empty());
    ASSERT_EQ(whole.Width(), 320);
    EXPECT_EQ(testsupport::imageOf(whole).format(), format.format);
    EXPECT_EQ(whole.Palette().size(), format.palette ? 256u : 0u);
    // The test colours use only full or zero channels, which survive 5 and 6 bits unchanged: 31 of
    // 31 expands back to 255. A value in between would come back rounded.
    EXPECT_EQ(rgbAt(whole, 0, 0), 0xFF0000u);
    EXPECT_EQ(rgbAt(whole, 15, 7), 0xFF0000u);
    EXPECT_EQ(rgbAt(whole, 100, 50), 0x00FF00u);
    EXPECT_EQ(rgbAt(whole, 319, 239), 0x0000FFu);
    EXPECT_EQ(rgbAt(inner, 0, 0), rgbAt(whole, 99, 49));
    EXPECT_EQ(rgbAt(inner, 1, 1), 0x00FF00u);
    EXPECT_EQ(rgbAt(edge, 3, 2), 0x0000FFu);
    EXPECT_EQ(rgbAt(edge, 9, 9), 0x0000FFu);
    EXPECT_EQ(rgbAt(edge, 10, 9), 0u);
    EXPECT_EQ(rgbAt(edge, 9, 10), 0u);
    EXPECT_EQ(rgbAt(edge, 0, 0), rgbAt(whole, 310, 230));
  }
  // The pictures above live in an inner block, so they are gone before the backend is shut down.
  platform::x11::shutdown(*backend);
}

// Four formats times two grab paths give eight tests, with names such as Depth16Shm and
// Depth16GetImage. The names must differ and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Displays, PixelFormats,
    ::testing::Combine(::testing::Values(FormatCase{0, 24, QImage::Format_RGB32, false},
                                         FormatCase{1, 16, QImage::Format_RGB16, false},
                                         FormatCase{2, 15, QImage::Format_RGB555, false},
                                         FormatCase{3, 8, QImage::Format_Indexed8, true}),
                       ::testing::Bool()),
    [](const auto& info) {
      return "Depth" + std::to_string(std::get<0>(info.param).depth) +
             (std::get<1>(info.param) ? "Shm" : "GetImage");
    });

}  // namespace
