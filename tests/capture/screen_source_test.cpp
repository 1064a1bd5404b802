// The screen source behind the capture: chosen by name, the X11 one reading the
// real screen, and a source that only hands out the whole desktop serving the
// same grab calls.
#include "platform/screen/screen_source.h"

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "capture/capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "testsupport/x11_scene.h"

using namespace platform;
using testsupport::rgbAt;

namespace {

TEST(ScreenSourceChoice, TheVariableNamesTheSourceAndAnUnknownNameSaysSo) {
  // An X server that is not XWayland serves itself.
  for (const char* name : {"", "x11"})
    EXPECT_EQ(MakeScreenSource(QString::fromLatin1(name))->Name(), QStringLiteral("x11")) << name;
  EXPECT_EQ(MakeScreenSource(QStringLiteral("portal"))->Name(), QStringLiteral("portal"));

  // The variable belongs to the whole process, so it is unset at the end; a value left behind
  // would choose the source for later tests too.
  qputenv("PIXORRA_SCREEN_SOURCE", "holograph");
  try {
    MakeScreenSourceOfThisRun();
    // Reached only when nothing was thrown. The message must quote the refused name and also
    // mention a name that works.
    ADD_FAILURE() << "an unknown source was chosen";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number, err::kInvalidProcedureCall);
    EXPECT_TRUE(e.description.contains(QStringLiteral("\"holograph\"")))
        << e.description.toStdString();
    EXPECT_TRUE(e.description.contains(QStringLiteral("x11"))) << e.description.toStdString();
  }
  qputenv("PIXORRA_SCREEN_SOURCE", "x11");
  const auto chosen = MakeScreenSourceOfThisRun();
  EXPECT_EQ(chosen->Name(), QStringLiteral("x11"));
  EXPECT_TRUE(chosen->Can().placeOwnWindows);
  EXPECT_TRUE(chosen->Can().singleWindows);
  qunsetenv("PIXORRA_SCREEN_SOURCE");
}

TEST(X11ScreenSource, TheWholeDesktopIsTheScreenInItsOwnFormat) {
  const testsupport::XConnection x;
  // The window covers x 1014 to 1023 and y 758 to 767, so (1023, 767) is its last pixel and (1013,
  // 767) lies just outside. A grab shifted by one pixel fails one of the two checks, and swapped
  // red and blue would turn 0x0000FF into 0xFF0000.
  const testsupport::ColourWindow corner(
      x, {.x = 1014, .y = 758, .width = 10, .height = 10, .rgb = 0x0000FF});
  // The grab does not go through this connection, so the server must have handled the window's
  // requests before the grab starts.
  x.sync();
  const Picture desktop = MakeScreenSource(QStringLiteral("x11"))->GrabDesktop();
  ASSERT_EQ(desktop.Width(), 1024);
  ASSERT_EQ(desktop.Height(), 768);
  EXPECT_EQ(testsupport::imageOf(desktop).format(), QImage::Format_RGB32);
  EXPECT_EQ(rgbAt(desktop, 1023, 767), 0x0000FFu);
  EXPECT_NE(rgbAt(desktop, 1013, 767), 0x0000FFu);
}

// A grab's pixels move into the program's own memory, the same picture with
// the same pixels, and the next grab fills the memory they left; pixels
// shared elsewhere stay where they are.
TEST(X11ScreenSource, APictureLeavesTheGrabMemoryForTheNextGrab) {
  const testsupport::XConnection x;
  const testsupport::ColourWindow corner(
      x, {.x = 0, .y = 0, .width = 10, .height = 10, .rgb = 0x00FF00});
  x.sync();
  const auto source = MakeScreenSource(QStringLiteral("x11"));
  const Picture first = source->GrabDesktop();
  const uint64_t handle = first.Handle();
  // The deep copy is needed twice over: a plain QImage copy would share the grab memory, which
  // would keep the pixels from moving out, and its content would have to survive the next grab.
  const QImage pixels = testsupport::imageOf(first).copy();
  // Only the address is kept, for comparison. constBits is used because bits would detach a shared
  // image and give another address.
  const uchar* grabMemory = testsupport::imageOf(first).constBits();

  MoveOutOfGrabMemory(first);
  EXPECT_EQ(first.Handle(), handle);
  EXPECT_NE(testsupport::imageOf(first).constBits(), grabMemory);
  EXPECT_EQ(testsupport::imageOf(first), pixels);
  EXPECT_EQ(rgbAt(first, 5, 5), 0x00FF00u);

  const Picture second = source->GrabDesktop();
  EXPECT_EQ(testsupport::imageOf(second).constBits(), grabMemory) << "the next grab reuses it";
  MoveOutOfGrabMemory(first);  // not in grab memory now: nothing happens
  EXPECT_EQ(testsupport::imageOf(first), pixels);

  // This plain copy shares its pixels with the picture, which is what makes the next call leave
  // them in the grab memory.
  const QImage sharedElsewhere = testsupport::imageOf(second);
  MoveOutOfGrabMemory(second);
  EXPECT_EQ(testsupport::imageOf(second).constBits(), grabMemory);
}

// The desktop model on layouts the sources report: a monitor left of and
// above the primary (negative places), monitors of different heights (a hole).
TEST(DesktopModel, BoundsPrimaryNamesAndHoles) {
  const Output left{
      .name = "L", .place = QRect(-1280, -200, 1280, 1024), .scale = 1, .primary = false};
  const Output right{.name = "R", .place = QRect(0, 0, 1920, 1080), .scale = 1, .primary = true};
  const Output beside{
      .name = "B", .place = QRect(1920, 0, 1920, 1080), .scale = 2, .primary = false};
  struct Case {
    const char* what;
    Desktop desktop;
    QRect bounds;
    const char* primary;
    bool holes;
  };
  // In the third case x runs from -1280 to 1920, a width of 3200, and y from -200 to 1080, a
  // height of 1280. The two monitors do not fill that rectangle, hence the hole. Side by side they
  // fill 3840 by 1080 exactly, and the second one's scale of 2 does not change the bounds.
  const Case cases[] = {
      {"one monitor", {{right}}, QRect(0, 0, 1920, 1080), "R", false},
      {"side by side", {{right, beside}}, QRect(0, 0, 3840, 1080), "R", false},
      {"left of and above the primary", {{left, right}}, QRect(-1280, -200, 3200, 1280), "R", true},
      {"no primary: the first",
       {{beside,
         Output{.name = "C", .place = QRect(0, 0, 1920, 1080), .scale = 1, .primary = false}}},
       QRect(0, 0, 3840, 1080),
       "B",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.desktop.Bounds(), c.bounds) << c.what;
    ASSERT_NE(c.desktop.Primary(), nullptr) << c.what;
    EXPECT_EQ(c.desktop.Primary()->name, QLatin1String(c.primary)) << c.what;
    EXPECT_EQ(c.desktop.HasHoles(), c.holes) << c.what;
  }
  // With no monitors the bounds are empty and Primary gives null, so a caller must check it before
  // use. The same holds for Named with an unknown name.
  const Desktop none;
  EXPECT_TRUE(none.Bounds().isEmpty());
  EXPECT_EQ(none.Primary(), nullptr);
  const Desktop two{{left, right}};
  EXPECT_EQ(two.Named(QStringLiteral("L"))->place, left.place);
  EXPECT_EQ(two.Named(QStringLiteral("X")), nullptr);
}

// An area cut out of a picture that lies at a negative place of the desktop.
TEST(DesktopModel, CutAreaFollowsThePicturesPlace) {
  QImage whole(100, 50, QImage::Format_RGB32);
  whole.fill(0xFF102030u);
  whole.setPixel(0, 0, 0xFFFFFFFFu);
  // The cut starts one pixel left of and above the picture. Its (1, 1) is the desktop's (-100,
  // -50), the picture's own (0, 0), which is white; its (2, 2) is the picture's (1, 1), which has
  // the fill colour.
  const Picture area =
      CutArea(makePicture(whole), QPoint(-100, -50), QRect(-101, -51, 4, 4), QStringLiteral("t"));
  ASSERT_EQ(area.Width(), 4);
  EXPECT_EQ(rgbAt(area, 0, 0), 0u);  // outside the picture: black
  EXPECT_EQ(rgbAt(area, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(rgbAt(area, 2, 2), 0x102030u);
  EXPECT_EQ(CutArea(makePicture(whole), QPoint(0, 0), QRect(), QStringLiteral("t")).Handle(), 0u);
}

// A source that hands out a fixed desktop, or none at all.
class FixedDesktop : public ScreenSource {
 public:
  explicit FixedDesktop(QImage desktop) : desktop_(std::move(desktop)) {}
  QString Name() const override { return QStringLiteral("fixed"); }
  Capabilities Can() const override { return {}; }
  // The single monitor takes its size from the image. A null image is 0 by 0, so the layout then
  // has a primary monitor with an empty place.
  Desktop Layout() override {
    return {{{.name = QStringLiteral("only"),
              .place = QRect(QPoint(0, 0), desktop_.size()),
              .scale = 1,
              .primary = true}}};
  }
  // The source's name goes along so that an error can say which source failed; the test with the
  // null image looks for it in the description.
  Picture GrabArea(const QRect& area) override {
    return CutArea(makePicture(desktop_), QPoint(0, 0), area, Name());
  }

 private:
  QImage desktop_;
};

struct Report {
  int32_t number, location;
  QString description;
};

class DesktopOnlySource : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda keeps a pointer to this fixture, so TearDown has to take the reporter away before
    // the fixture is destroyed.
    setErrorReporter([this](int32_t number, int32_t location, const QString& description) {
      reports.push_back({number, location, description});
    });
  }
  void TearDown() override { setErrorReporter(nullptr); }
  void use(QImage desktop) { source = std::make_unique<FixedDesktop>(std::move(desktop)); }
  // The source is dereferenced here, so a test must call use() first.
  Picture grab(WindowHandle window, bool clientArea, int x, int y, int width, int height) {
    return Capture::GrabWindowArea(*source, window, clientArea, x, y, width, height);
  }
  std::unique_ptr<ScreenSource> source;
  std::vector<Report> reports;
};

TEST_F(DesktopOnlySource, AnAreaComesFromTheDesktopAndBlackBeyondIt) {
  QImage desktop(200, 100, QImage::Format_ARGB32);
  desktop.fill(0xFF102030u);
  desktop.setPixel(150, 60, 0xFFFFFFFFu);
  use(desktop);

  // The desktop is 200 by 100, so from (140, 50) only 200 - 140 = 60 columns and 100 - 50 = 50
  // rows exist; (59, 49) is the last real pixel. The white one at (150, 60) lands on (10, 10).
  const Picture area = grab(source->DesktopWindow(), false, 140, 50, 80, 80);
  ASSERT_EQ(area.Width(), 80);
  ASSERT_EQ(area.Height(), 80);
  EXPECT_EQ(rgbAt(area, 10, 10), 0xFFFFFFu);
  EXPECT_EQ(rgbAt(area, 0, 0), 0x102030u);
  EXPECT_EQ(rgbAt(area, 59, 49), 0x102030u);
  EXPECT_EQ(rgbAt(area, 60, 49), 0x000000u);  // right of the desktop
  EXPECT_EQ(rgbAt(area, 59, 50), 0x000000u);  // below it
  EXPECT_TRUE(area.Palette().empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(DesktopOnlySource, AnUnreadableDesktopIsAnErrorAndNoPicture) {
  // The null image makes the cut fail. GrabWindowArea turns that into one report and an empty
  // picture, so the caller sees no exception.
  use(QImage());
  const Picture nothing = grab(source->DesktopWindow(), false, 0, 0, 64, 48);
  EXPECT_EQ(nothing.Handle(), 0u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, err::kInvalidProcedureCall);
  EXPECT_EQ(reports[0].location, Capture::kLocGrabWindowArea);
  EXPECT_TRUE(reports[0].description.contains(QStringLiteral("fixed")));
}

TEST_F(DesktopOnlySource, OnlyTheDesktopWindowCanBeRead) {
  use(QImage(10, 10, QImage::Format_RGB32));
  // The desktop's handle plus one is simply a handle other than the desktop's. The image's pixels
  // were never set, which does not matter because none are read.
  EXPECT_EQ(grab(source->DesktopWindow() + 1, true, 0, 0, 5, 5).Handle(), 0u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].location, Capture::kLocGrabWindowArea);
  // Nor the active window, which the command line's --window asks for.
  try {
    // FixedDesktop does not override this call, so the base class answers. It throws to the
    // caller, while GrabWindowArea passes its errors to the reporter.
    source->GrabActiveWindow();
    ADD_FAILURE() << "a desktop-only source read a window";
  } catch (const RuntimeError& e) {
    EXPECT_TRUE(e.description.contains(QStringLiteral("not supported on this desktop")))
        << e.description.toStdString();
  }
}

}  // namespace
