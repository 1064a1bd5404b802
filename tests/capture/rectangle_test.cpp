// Capture Specific Area: the overlay shows the frozen screen exactly where it
// was, and a dragged rectangle delivers exactly those screen pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/capture.h"
#include "capture/frm_capture_rectangle.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/widget_test_seam.h"
#include "platform/screen/screen_source.h"
#include "testsupport/processes.h"
#include "testsupport/reports.h"
#include "testsupport/waits.h"
#include "testsupport/window_manager.h"
#include "testsupport/x11_scene.h"

using namespace platform;
using testsupport::rgbAt;

namespace {

using testsupport::Report;

// A noisy screen, a reference grab of it, and the command run up to the
// point where the overlay waits for the user.
class RectangleCapture : public ::testing::Test {
 protected:
  // The order matters: the noise must be on the screen before the reference grab, and the grab
  // must come before the main window shows. Grabbed later, the reference could hold the main
  // window, which a capture has to leave out, and the pixel comparisons would fail.
  void SetUp() override {
    noise = std::make_unique<testsupport::NoiseWindow>(x, 1024, 768, 7);
    screen = Capture::GrabWindowArea(*source, source->DesktopWindow(), false, 0, 0, 1024, 768);
    ASSERT_EQ(screen.Width(), 1024);
    main().SetScreenSource(*source);
    main().Show();
    testsupport::pumpEvents(100);
  }
  // The forms live in the Forms registry, not in the fixture, so they would last into the next
  // test. They go here because the members, among them the source handed to the main form, are
  // destroyed only after TearDown returns.
  void TearDown() override {
    Forms::DiscardAll();
    testsupport::pumpEvents(50);
  }

  static frmScreenCapture& main() { return Forms::Get<frmScreenCapture>(); }
  static frmCaptureRectangle& overlay() { return Forms::Get<frmCaptureRectangle>(); }

  // The overlay has to be loaded by the time RunCommand returns, so that is checked before any
  // events are served. The pump afterwards gives it time to be mapped and painted.
  void startCapture() {
    main().RunCommand(u"mnuRectangle");
    ASSERT_TRUE(Forms::IsLoaded<frmCaptureRectangle>());
    testsupport::pumpEvents(100);
  }

  // Every pixel of the picture is the screen's, from (left, top) on.
  void expectScreenPixels(const Picture& picture, int left, int top) const {
    // The mask drops the alpha byte, so only red, green and blue are compared. An empty picture
    // would pass with nothing compared, which is why the tests check the size first.
    const QImage& image = testsupport::imageOf(picture);
    // Mismatches are counted and reported once; an expectation inside the loop could print up to
    // 1024 x 768 failures.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) != rgbAt(screen, left + x, top + y)) ++wrong;
    EXPECT_EQ(wrong, 0);
  }

  // On the server: at (0, 0), the screen's size, above every other window.
  void expectCoversTheScreenOnTop(frmCaptureRectangle& o) const {
    // The server gives a window's place relative to its parent, so (0, 0) means the screen's
    // corner only for a direct child of the root. The search below looks for this id among the
    // root's children, so an overlay put inside a window manager's frame would fail there.
    const auto id = static_cast<xcb_window_t>(o.window().winId());
    auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), id), nullptr), &std::free);
    // The reply is null when the request failed, for instance because the window is gone. The
    // lines below read through it, so the check has to stop the helper.
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 0);
    EXPECT_EQ(geometry->y, 0);
    EXPECT_EQ(geometry->width, 1024);
    EXPECT_EQ(geometry->height, 768);
    auto tree = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.screen(-1)->root), nullptr),
        &std::free);
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The server lists children from the bottom of the stack to the top, so the last viewable one
    // in the loop is the topmost. Unmapped windows are skipped, since they may sit higher in the
    // list without covering anything.
    xcb_window_t topmost = XCB_NONE;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      auto a = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
          xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), children[i]),
                                          nullptr),
          &std::free);
      // A window can vanish between the tree query and this one; its reply is then null and it is
      // passed over.
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) topmost = children[i];
    }
    EXPECT_EQ(topmost, id);
  }

  // Members are destroyed in reverse order, so the connection comes first to outlive the noise
  // window that is built on it. In the same way, reports is declared before collect, which is
  // constructed from it.
  testsupport::XConnection x;
  std::unique_ptr<ScreenSource> source = MakeScreenSource(QStringLiteral("x11"));
  std::unique_ptr<testsupport::NoiseWindow> noise;
  Picture screen;
  std::vector<Report> reports;
  testsupport::CollectReports collect{reports};
};

TEST_F(RectangleCapture, OverlayCoversTheScreenWithTheFrozenImageInPlace) {
  startCapture();
  EXPECT_FALSE(main().Visible());
  frmCaptureRectangle& o = overlay();
  ASSERT_TRUE(o.Visible());
  EXPECT_EQ(o.Picture1.MousePointer(), kPointerCrosshair);
  EXPECT_FALSE(o.Line1.Visible());
  EXPECT_FALSE(o.Dragging);
  // The overlay's picture is the full-screen capture; it goes to the main
  // window only once the overlay is done with it.
  EXPECT_EQ(o.Picture1.GetPicture().Width(), 1024);
  // A handle of 0 stands for no picture. The check shows that the main window gets nothing while
  // the overlay is still up.
  EXPECT_EQ(main().Picture2.GetPicture().Handle(), 0u);

  expectCoversTheScreenOnTop(o);

  // What the screen shows now is the frozen screen, pixel for pixel.
  noise.reset();  // whatever is under the overlay no longer matters
  // This reads the server's screen again instead of the overlay's own picture. An overlay that was
  // shifted, scaled or only partly painted would hold the right picture and still fail here.
  const Picture shown =
      Capture::GrabWindowArea(*source, source->DesktopWindow(), false, 0, 0, 1024, 768);
  expectScreenPixels(shown, 0, 0);
}

// The press, moves and release are in pixels of the overlay's picture and may be fractional. When
// width is 0, left, top and height are not looked at.
struct Gesture {
  const char* what;
  int button;
  float pressX, pressY;
  std::vector<std::pair<float, float>> moves;
  float releaseX, releaseY;
  int left, top, width, height;  // the delivered rectangle; width 0 for an empty image
};

class RectangleGesture : public RectangleCapture, public ::testing::WithParamInterface<Gesture> {};

TEST_P(RectangleGesture, DeliversTheDraggedScreenPixels) {
  const Gesture& g = GetParam();
  startCapture();
  frmCaptureRectangle& o = overlay();
  // The handlers are called directly, without the X pointer. That allows fractional places, and a
  // release at a point other than the last move.
  o.Picture1.MouseDown(g.button, 0, g.pressX, g.pressY);
  for (const auto& [mx, my] : g.moves) o.Picture1.MouseMove(g.button, 0, mx, my);
  o.Picture1.MouseUp(g.button, 0, g.releaseX, g.releaseY);
  testsupport::pumpEvents(100);

  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(Forms::IsLoaded<frmCaptureRectangle>());
  EXPECT_TRUE(main().Visible());
  const Picture delivered = main().Picture2.GetPicture();
  // An empty rectangle still closes the overlay and brings the main window back, as checked above,
  // but it delivers no picture, not even the full-screen one.
  if (g.width == 0) {
    EXPECT_EQ(delivered.Handle(), 0u);
    return;
  }
  ASSERT_EQ(delivered.Width(), g.width);
  ASSERT_EQ(delivered.Height(), g.height);
  expectScreenPixels(delivered, g.left, g.top);
}

// The rectangle runs from the smaller to the larger coordinate on each axis, whichever way the
// drag went, and its far edge is left out. From 160 to 100 gives left 100 and width 60; from 500
// to 501 gives one pixel; from 1000 to 1024 gives 24 and reaches the last column. In the fractions
// case 159.7 rounds to 160 and 119.2 to 119, so 60 by 39. A zero side on either axis, or a button
// other than 1, gives an empty image.
INSTANTIATE_TEST_SUITE_P(
    Drags, RectangleGesture,
    ::testing::Values(
        Gesture{"down_right", 1, 100, 80, {{130, 100}, {160, 120}}, 160, 120, 100, 80, 60, 40},
        Gesture{"up_left", 1, 160, 120, {{130, 100}, {100, 80}}, 100, 80, 100, 80, 60, 40},
        Gesture{"up_right", 1, 100, 120, {{160, 80}}, 160, 80, 100, 80, 60, 40},
        Gesture{"down_left", 1, 160, 80, {{100, 120}}, 100, 120, 100, 80, 60, 40},
        Gesture{"one_pixel", 1, 500, 400, {{501, 401}}, 501, 401, 500, 400, 1, 1},
        Gesture{"to_the_screen_corner", 1, 1000, 700, {{1024, 768}}, 1024, 768, 1000, 700, 24, 68},
        // The release point is not used: the last move is.
        Gesture{"ends_at_the_last_move", 1, 10, 20, {{50, 60}}, 300, 300, 10, 20, 40, 40},
        // Ties go to the even integer: 100.5 -> 100, 81.5 -> 82.
        Gesture{"ties_to_even", 1, 100.5f, 81.5f, {{160, 120}}, 160, 120, 100, 82, 60, 38},
        Gesture{"fractions", 1, 100, 80, {{159.7f, 119.2f}}, 0, 0, 100, 80, 60, 39},
        Gesture{"click_without_movement", 1, 200, 200, {}, 200, 200, 0, 0, 0, 0},
        Gesture{"drag_along_the_press_row", 1, 200, 200, {{260, 200}}, 260, 200, 0, 0, 0, 0},
        Gesture{"drag_along_the_press_column", 1, 200, 200, {{200, 260}}, 200, 260, 0, 0, 0, 0},
        Gesture{"right_button", 2, 200, 200, {{260, 260}}, 260, 260, 0, 0, 0, 0},
        Gesture{"middle_button", 4, 200, 200, {{260, 260}}, 260, 260, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RectangleCapture, APressBeyondSixteenBitsIsReportedWithTheHandlersCode) {
  startCapture();
  frmCaptureRectangle& o = overlay();
  // The surface reaches that far on screens wider than 2184 pixels.
  o.Picture1.MouseDown(1, 0, 40000, 10);
  // Exactly one report is required before reports[0] is read. The failure reaches the reporter and
  // does not leave MouseDown as an exception. 40000 is over 32767, the largest signed 16-bit
  // value.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, err::kOverflow);
  EXPECT_EQ(reports[0].location, frmCaptureRectangle::kLocPicture1MouseDown);
  EXPECT_TRUE(o.Line1.Visible()) << "the steps before the failure stay done";
}

// With the real pointer and keyboard on the X server.
class RectangleInput : public RectangleCapture {
 protected:
  // The overlay lives in this same process, so events are served while xdotool runs. With the loop
  // blocked, the overlay could not react until the command had ended.
  static bool xdotool(const QStringList& arguments) {
    return testsupport::run(QStringLiteral("xdotool"), arguments,
                            {.timeoutMs = 10000, .serveEvents = true})
        .ok();
  }
};

TEST_F(RectangleInput, ADragWithThePointerDeliversTheScreensPixels) {
  startCapture();
  ASSERT_TRUE(xdotool({"mousemove", "300", "200"}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "350", "230"}));
  ASSERT_TRUE(xdotool({"mousemove", "420", "290"}));
  // The motion events may still be queued when xdotool returns. They have to be handled before the
  // line is checked and the button released.
  testsupport::pumpEvents(100);
  EXPECT_TRUE(overlay().Line4.Visible());
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(testsupport::waitFor([] { return !Forms::IsLoaded<frmCaptureRectangle>(); }));
  testsupport::pumpEvents(100);
  const Picture delivered = main().Picture2.GetPicture();
  // The size comes from the press at (300, 200) and the last move to (420, 290): 420 - 300 = 120
  // and 290 - 200 = 90.
  ASSERT_EQ(delivered.Width(), 120);
  ASSERT_EQ(delivered.Height(), 90);
  expectScreenPixels(delivered, 300, 200);
  EXPECT_TRUE(main().Visible());
}

TEST_F(RectangleInput, ADoubleClickEndsLikeAClickAndClosesTheOverlay) {
  startCapture();
  ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
  // Forty milliseconds between the clicks is short enough for the second press to count as a
  // double click. The first click may already have closed the overlay by then, so the longer pump
  // below lets leftover events arrive before the reports are checked.
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "40", "1"}));
  ASSERT_TRUE(testsupport::waitFor([] { return !Forms::IsLoaded<frmCaptureRectangle>(); }));
  testsupport::pumpEvents(200);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(main().Picture2.GetPicture().Handle(), 0u) << "the full-screen image does not stay";
  EXPECT_TRUE(main().Visible());
}

TEST_F(RectangleInput, EscapeBacksOutWithTheFullScreenImage) {
  startCapture();
  // The picture is kept now because the overlay is gone by the time of the comparison. Unlike a
  // click without movement, Escape hands over the whole frozen screen, even in the middle of a
  // drag.
  const Picture frozen = overlay().Picture1.GetPicture();
  ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "450", "350"}));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(testsupport::waitFor([] { return !Forms::IsLoaded<frmCaptureRectangle>(); }));
  // The button is still down on the server after Escape. It is released here so that later tests
  // do not start with it pressed, and the release must not cause an error although the overlay is
  // gone.
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  testsupport::pumpEvents(200);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(main().Picture2.GetPicture(), frozen);
  EXPECT_EQ(main().Picture2.GetPicture().Width(), 1024);
  EXPECT_TRUE(main().Visible());
}

TEST_F(RectangleCapture, EachCaptureLoadsAFreshOverlay) {
  startCapture();
  overlay().Picture1.MouseDown(1, 0, 10, 10);
  overlay().Picture1.MouseMove(1, 0, 20, 20);
  overlay().Picture1.MouseUp(1, 0, 20, 20);
  testsupport::pumpEvents(100);
  // The first capture leaves a picture 10 pixels wide (20 - 10), so the second one starts with old
  // results in the main window.
  ASSERT_EQ(main().Picture2.GetPicture().Width(), 10);

  startCapture();
  frmCaptureRectangle& again = overlay();
  EXPECT_FALSE(again.Dragging);
  EXPECT_FALSE(again.Line1.Visible());
  EXPECT_EQ(again.Picture1.GetPicture().Width(), 1024);
  // The main window came back after the first capture. Comparing with the reference shows that it
  // was off the screen again before the second grab.
  expectScreenPixels(again.Picture1.GetPicture(), 0, 0);
}

// Under a window manager with a panel that stays above other windows.
class ManagedRectangleInput : public RectangleInput {
 protected:
  // One window manager serves the whole suite. It starts before the first test's fixture is built
  // and stays until the last one is done, so the tests share it and must remove the windows they
  // add.
  static void SetUpTestSuite() { wm = std::make_unique<testsupport::WindowManager>(); }
  static void TearDownTestSuite() { wm.reset(); }
  static std::unique_ptr<testsupport::WindowManager> wm;

  // A dock along the top edge, as desktop panels are.
  xcb_window_t makePanel() const {
    xcb_connection_t* c = x.get();
    xcb_screen_t* s = x.screen(-1);
    const xcb_window_t panel = xcb_generate_id(c);
    const uint32_t background = 0x303030;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, s->root, 0, 0, 1024, 28, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    // The 0 asks the server to create the atom if no client has named it yet, so a valid atom
    // comes back whether or not the window manager has used it.
    auto atom = [&](const char* name) {
      auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr), &std::free);
      return reply->atom;
    };
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK"), above = atom("_NET_WM_STATE_ABOVE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                        32, 1, &dock);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        1, &above);
    // The four numbers are the space reserved at the left, right, top and bottom edges. The 28 at
    // the top equals the panel's height.
    const uint32_t strut[4] = {0, 0, 28, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                        32, 4, strut);
    // Mapping comes after the properties, because a window manager reads the type and state when
    // the window asks to be shown. Mapped first, the panel could be treated as an ordinary window.
    xcb_map_window(c, panel);
    x.sync();
    return panel;
  }
};
std::unique_ptr<testsupport::WindowManager> ManagedRectangleInput::wm;

TEST_F(ManagedRectangleInput, TheOverlayCoversThePanelAndEscapeStillWorks) {
  ASSERT_TRUE(wm->ready());
  const xcb_window_t panel = makePanel();
  // The manager needs time to take in the panel before the overlay appears; otherwise the stacking
  // check could pass before the panel was in its place.
  testsupport::pumpEvents(300);
  startCapture();
  testsupport::pumpEvents(200);
  expectCoversTheScreenOnTop(overlay());
  const Picture frozen = overlay().Picture1.GetPicture();
  ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
  // No click comes before the key, so this also shows that the overlay has the keyboard focus
  // under a window manager.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(testsupport::waitFor([] { return !Forms::IsLoaded<frmCaptureRectangle>(); }));
  testsupport::pumpEvents(200);
  EXPECT_EQ(main().Picture2.GetPicture(), frozen);
  EXPECT_TRUE(main().Visible());
  xcb_destroy_window(x.get(), panel);
  x.sync();
}

// The window manager's late reports about the hidden window do not move it:
// after the drag the main window is back where the user had it.
TEST_F(ManagedRectangleInput, AfterADragTheWindowIsBackInItsPlace) {
  ASSERT_TRUE(wm->ready());
  main().Show();
  ASSERT_TRUE(testsupport::waitFor([] { return main().Visible(); }));
  testsupport::pumpEvents(300);
  // The place is read only after the manager has had time to move the new window. Read earlier, it
  // could differ from the final place without the capture being the cause.
  const double left = main().Left(), top = main().Top();
  startCapture();
  ASSERT_TRUE(xdotool({"mousemove", "100", "100"}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "200", "180"}));
  ASSERT_TRUE(xdotool({"mousemove", "300", "250"}));
  testsupport::pumpEvents(300);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(testsupport::waitFor([] { return !Forms::IsLoaded<frmCaptureRectangle>(); }));
  // The wait gives late reports from the manager time to arrive, as one of them could still change
  // Left or Top. The picture is 300 - 100 = 200 wide.
  testsupport::pumpEvents(500);
  EXPECT_EQ(main().Picture2.GetPicture().Width(), 200);
  EXPECT_EQ(main().Left(), left);
  EXPECT_EQ(main().Top(), top);
}

}  // namespace
