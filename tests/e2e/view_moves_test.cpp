// The built program on an X server of the test's own, driven through XTEST:
// the wheel, a pan drag and the thumb move the view, the zoom scales it, and
// a crop or a mark made at a zoom gives the picture's own pixels. Every pixel
// of the captured scene names itself, so a pixel read off the screen tells
// which picture pixel the view shows there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <optional>

#include "testsupport/private_display.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"

namespace {

using testsupport::PrivateDisplay;
using testsupport::XConnection;
using testsupport::XWindow;

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");
constexpr QSize kScreen(1024, 768);

// Pixel (x, y) of the scene: x and y in red and green, their high bits in
// blue beside a tag that neither black, grey nor white carries.
QRgb named(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, 0x40 | (x >> 8) << 3 | (y >> 8)); }
std::optional<QPoint> nameOf(QRgb colour) {
  const int blue = qBlue(colour);
  if ((blue & 0xC0) != 0x40) return std::nullopt;
  return QPoint(qRed(colour) | ((blue >> 3) & 7) << 8, qGreen(colour) | (blue & 7) << 8);
}
QImage scenePicture() {
  QImage scene(kScreen, QImage::Format_RGB32);
  for (int y = 0; y < scene.height(); ++y)
    for (int x = 0; x < scene.width(); ++x) scene.setPixel(x, y, named(x, y));
  return scene;
}

QStringList at(QPoint screen) {
  return {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())};
}

// The pixels of `saved` that are not the scene's at `from` onwards (the first few).
QStringList notTheScene(const QImage& saved, QPoint from) {
  QStringList wrong;
  for (int y = 0; y < saved.height(); ++y)
    for (int x = 0; x < saved.width(); ++x)
      if ((saved.pixel(x, y) & 0xFFFFFF) != (named(from.x() + x, from.y() + y) & 0xFFFFFF) &&
          wrong.size() < 10)
        wrong << QStringLiteral("%1,%2").arg(x).arg(y);
  return wrong;
}

// One run of the program with the scene captured into it.
class Session {
 public:
  explicit Session(const QByteArray& annotateSettings = {}) : own_(x_.display()) {
    running_ = start(annotateSettings) && capture();
  }
  ~Session() {
    if (app_.state() == QProcess::NotRunning) return;
    app_.terminate();
    if (!app_.waitForFinished(5000)) app_.kill();
    app_.waitForFinished(2000);
  }
  bool running() const { return running_; }

  // The viewport's interior on the screen, found where the view shows
  // picture pixel (1, 1) beside (0, 0) at the actual size.
  bool findView() {
    const QImage screen = testsupport::screenImage(own_);
    for (int y = 1; y < screen.height(); ++y)
      for (int x = 1; x < screen.width(); ++x)
        if (nameOf(screen.pixel(x, y)) == QPoint(1, 1) &&
            nameOf(screen.pixel(x - 1, y - 1)) == QPoint(0, 0) && QPoint(x, y) != QPoint(1, 1)) {
          view_ = QRect(x - 1, y - 1, 1, 1);
          while (view_.right() + 1 < screen.width() &&
                 nameOf(screen.pixel(view_.right() + 1, view_.top())))
            view_.setRight(view_.right() + 1);
          while (view_.bottom() + 1 < screen.height() &&
                 nameOf(screen.pixel(view_.left(), view_.bottom() + 1)))
            view_.setBottom(view_.bottom() + 1);
          return true;
        }
    return false;
  }
  QRect view() const { return view_; }
  QPoint onScreen(QPoint inView) const { return view_.topLeft() + inView; }
  QImage viewImage() const { return testsupport::screenImage(own_).copy(view_); }

  // The picture pixel shown at this point of the screen, or of the view.
  std::optional<QPoint> pixelAt(QPoint screen) const {
    return nameOf(testsupport::screenImage(own_).pixel(screen));
  }
  std::optional<QPoint> shownAt(QPoint inView) const { return pixelAt(onScreen(inView)); }
  // Where the screen shows this picture pixel first (its top-left screen pixel).
  std::optional<QPoint> placeOf(QPoint picturePixel) const {
    const QImage screen = testsupport::screenImage(own_);
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if (nameOf(screen.pixel(x, y)) == picturePixel) return QPoint(x, y);
    return std::nullopt;
  }
  // Screen pixels per picture pixel along a row of the view.
  double zoomShown() const {
    constexpr int kSpan = 60;
    const QImage shown = viewImage();
    std::optional<QPoint> last;
    int pixels = 0;
    for (int x = 0; x < kSpan; ++x) {
      const auto name = nameOf(shown.pixel(20 + x, 20));
      if (name != last) ++pixels;
      last = name;
    }
    return double(kSpan) / pixels;
  }
  // Zooms in a step at a time until the view shows each pixel twice as wide.
  bool zoomToTwice() {
    // A key may go astray, so each is waited on.
    for (int step = 0; step < 8 && zoomShown() < 1.9; ++step) {
      const double before = zoomShown();
      key("ctrl+equal");
      testsupport::waitFor([&] { return zoomShown() != before; }, 5000);
    }
    return std::abs(zoomShown() - 2) < 0.1;
  }
  // Runs the action, then waits until the pixel shown at `probe` is no longer
  // `before`; what is shown there then.
  std::optional<QPoint> afterChange(const std::function<void()>& action, QPoint probe = {40, 40}) {
    const auto before = shownAt(probe);
    action();
    std::optional<QPoint> now;
    testsupport::waitFor([&] { return (now = shownAt(probe)) != before; }, 5000);
    return now;
  }

  void key(const char* keys) { x_.pressKeys(*main_, QString::fromLatin1(keys)); }
  // xdotool's words.
  void pointer(const QStringList& words) { x_.run(QStringLiteral("xdotool"), words); }
  // A notch of a wheel button over this point of the view.
  void wheel(QPoint inView, const char* button, const char* modifier = nullptr) {
    QStringList words = at(onScreen(inView));
    if (modifier) words << QStringLiteral("keydown") << QString::fromLatin1(modifier);
    words << QStringLiteral("click") << QString::fromLatin1(button);
    if (modifier) words << QStringLiteral("keyup") << QString::fromLatin1(modifier);
    pointer(words);
  }

  QImage saveAs(const QString& path) {
    QFile::remove(path);
    key("ctrl+a");
    const auto dialog = x_.waitForWindow([](const XWindow& w) { return w.name == "Save As"; });
    if (!dialog) return {};
    x_.pressKeys(*dialog, QStringLiteral("ctrl+a"));
    x_.run(QStringLiteral("xdotool"), {QStringLiteral("type"), path});
    x_.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    if (!testsupport::waitFor([&] { return QFile::exists(path); }, 15000)) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }

 private:
  std::function<bool(const XWindow&)> isMain() const {
    return
        [pid = app_.processId()](const XWindow& w) { return w.pid == pid && w.name == kMainTitle; };
  }
  bool start(const QByteArray& annotateSettings) {
    if (!x_.running() ||
        !x_.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"),
                        "[Settings]\nAutoUpdate=0\n[Annotate]\n" + annotateSettings) ||
        !x_.start(app_))
      return false;
    main_ = x_.waitForWindow(isMain());
    return main_.has_value();
  }
  // The scene is on the screen only for the capture: afterwards only the
  // view shows its pixels.
  bool capture() {
    const testsupport::PictureWindow scene(own_, scenePicture(), 0, 0);
    for (int attempt = 0; attempt < 5; ++attempt) {
      key("ctrl+s");
      main_ = x_.waitForWindow(isMain());
      if (main_ && testsupport::waitFor([&] { return findView(); }, 3000)) return true;
    }
    return false;
  }

  PrivateDisplay x_;
  XConnection own_;  // held open: the server resets when its last client leaves
  QProcess app_;
  std::optional<XWindow> main_;
  QRect view_;
  bool running_ = false;
};

QPoint offsetAt(const std::optional<QPoint>& shown, QPoint probe) {
  return shown ? *shown - probe : QPoint(-1, -1);
}

// The vertical bar sits right of the viewport's border, the horizontal one
// below it; their arrows at the ends, as wide as the bar.
QPoint downArrow(const QRect& view) { return {view.width() + 2 + 8, view.height() + 2 - 6}; }
QPoint rightArrow(const QRect& view) { return {view.width() + 2 - 6, view.height() + 2 + 8}; }
QPoint verticalThumb(const QRect& view) { return {view.width() + 2 + 8, -2 + 17 + 6}; }

TEST(ViewMoves, WheelScrollsByTheBarsStepAndDragsPan) {
  Session session;
  ASSERT_TRUE(session.running()) << "no view of the captured scene";
  const QPoint probe(40, 40), over(100, 100);
  ASSERT_EQ(offsetAt(session.shownAt(probe), probe), QPoint(0, 0));

  // A notch of the wheel, and of Shift+wheel or a sideways wheel, moves the
  // view as far as a click on the bar's arrow.
  struct Case {
    const char* name;
    const char* button;
    const char* modifier;
    const char* back;
    QPoint (*arrow)(const QRect&);
  } const cases[] = {{"wheel", "5", nullptr, "4", downArrow},
                     {"shift+wheel", "5", "shift", "4", rightArrow},
                     {"sideways wheel", "7", nullptr, "6", rightArrow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto byWheel = session.afterChange([&] { session.wheel(over, c.button, c.modifier); });
    const QPoint wheeled = offsetAt(byWheel, probe);
    EXPECT_TRUE(wheeled.x() > 0 || wheeled.y() > 0) << "the wheel did not move the view";
    const auto back = session.afterChange([&] { session.wheel(over, c.back, c.modifier); });
    EXPECT_EQ(offsetAt(back, probe), QPoint(0, 0));
    const QPoint arrow = session.onScreen(c.arrow(session.view()));
    const auto byArrow = session.afterChange([&] {
      session.pointer(at(arrow) << "click"
                                << "1");
    });
    EXPECT_EQ(offsetAt(byArrow, probe), wheeled);
    session.afterChange([&] { session.wheel(over, c.back, c.modifier); });
  }

  // Away from the edges a pan follows the pointer pixel for pixel.
  session.afterChange([&] { session.wheel(over, "5"); });
  session.afterChange([&] { session.wheel(over, "5", "shift"); });
  const QPoint before = offsetAt(session.shownAt(probe), probe);
  // A drag's moves arrive one by one: each pan is waited on until it ends where it should.
  const auto panTo = [&](QPoint expected) {
    testsupport::waitFor([&] { return offsetAt(session.shownAt(probe), probe) == expected; });
    return offsetAt(session.shownAt(probe), probe);
  };
  session.pointer(at(session.onScreen({200, 150})) << "mousedown"
                                                   << "2" << at(session.onScreen({190, 140}))
                                                   << at(session.onScreen({170, 115})) << "mouseup"
                                                   << "2");
  EXPECT_EQ(panTo(before + QPoint(30, 35)), before + QPoint(30, 35)) << "middle-button pan";
  session.pointer(at(session.onScreen({170, 115})) << "keydown"
                                                   << "space"
                                                   << "mousedown"
                                                   << "1" << at(session.onScreen({180, 125}))
                                                   << at(session.onScreen({190, 140})) << "mouseup"
                                                   << "1"
                                                   << "keyup"
                                                   << "space");
  EXPECT_EQ(panTo(before + QPoint(10, 10)), before + QPoint(10, 10)) << "Space+left pan";
}

TEST(ViewMoves, TheViewFollowsTheThumbWhileItIsDragged) {
  Session session;
  ASSERT_TRUE(session.running()) << "no view of the captured scene";
  const QPoint probe(40, 40), thumb = session.onScreen(verticalThumb(session.view()));
  session.pointer(at(thumb) << "mousedown"
                            << "1" << at(thumb + QPoint(0, 20)) << at(thumb + QPoint(0, 40)));
  // The button is still held.
  const bool moved =
      testsupport::waitFor([&] { return offsetAt(session.shownAt(probe), probe).y() > 0; }, 5000);
  session.pointer({"mouseup", "1"});
  EXPECT_TRUE(moved) << "the view waited for the thumb's release";
}

TEST(ViewZoom, ZoomedPixelsAreSharpAndActualSizeIsTodaysView) {
  Session session;
  ASSERT_TRUE(session.running()) << "no view of the captured scene";
  const QImage actual = session.viewImage();
  const QPoint over(120, 90);
  const auto under = session.shownAt(over);
  ASSERT_TRUE(under);
  // Ctrl+wheel zooms about the pointer: 150 % then 200 %.
  session.afterChange([&] { session.wheel(over, "4", "ctrl"); }, {5, 5});
  session.afterChange([&] { session.wheel(over, "4", "ctrl"); }, {5, 5});
  const auto stillUnder = session.shownAt(over);
  ASSERT_TRUE(stillUnder);
  EXPECT_LE((*stillUnder - *under).manhattanLength(), 2) << "the zoom moved the pointed pixel";
  // Each picture pixel a sharp 2 x 2 square, its neighbours the next ones.
  const auto corner = session.placeOf(*stillUnder + QPoint(3, 3));
  ASSERT_TRUE(corner);
  for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
    EXPECT_EQ(session.pixelAt(*corner + d), *stillUnder + QPoint(3, 3));
  EXPECT_EQ(session.pixelAt(*corner + QPoint(2, 2)), *stillUnder + QPoint(4, 4));

  // Actual Size, scrolled back to the top-left: the view of before, exactly.
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        if (session.zoomShown() != 1) session.key("ctrl+0");  // a key may go astray
        session.wheel(over, "4");
        session.wheel(over, "4", "shift");
        return session.viewImage() == actual;
      },
      15000))
      << "Actual Size did not give back the view at 100 %";
}

TEST(ViewZoom, CropAtAZoomCutsThePicturesPixelsAndUndoGivesTheWholeBack) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  Session session;
  ASSERT_TRUE(session.running()) << "no view of the captured scene";
  ASSERT_TRUE(session.zoomToTwice());
  // A press and a release at the top-left of a zoomed pixel: its own edge.
  const QPoint from(200, 120), to(263, 161);
  const auto press = session.placeOf(from), release = session.placeOf(to);
  ASSERT_TRUE(press && release) << "the zoomed view does not show the crop's corners";
  session.key("ctrl+d");
  session.pointer(at(*press) << "mousedown"
                             << "1" << at(*press + QPoint(30, 20)) << at(*release) << "mouseup"
                             << "1");
  ASSERT_TRUE(testsupport::waitFor([&] {
    return session.shownAt({0, 0}) == from;
  })) << "the view does not show the cropped picture";
  const QImage cropped = session.saveAs(QDir(folder.path()).filePath(QStringLiteral("crop.png")));
  ASSERT_EQ(cropped.size(), QSize(to.x() - from.x(), to.y() - from.y()));
  EXPECT_EQ(notTheScene(cropped, from), QStringList());

  session.key("ctrl+z");
  QImage whole;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        whole = session.saveAs(QDir(folder.path()).filePath(QStringLiteral("whole.png")));
        return whole.size() == kScreen;
      },
      30000))
      << "Undo did not bring the whole picture back";
  EXPECT_EQ(notTheScene(whole, {0, 0}), QStringList());
}

// A rectangle drawn over the same picture pixels at 100 % and at 200 %.
QImage annotatedAt(bool twice, const QString& path) {
  Session session("Colour=#E02020\nWidth=4\n");
  if (!session.running() || (twice && !session.zoomToTwice())) return {};
  // Where the mode's view, moved down by the palette, shows them at either zoom.
  const QPoint corners[] = {{60, 30}, {100, 50}, {140, 70}};
  const auto shown = session.placeOf(corners[0]);
  session.key("ctrl+e");
  if (!testsupport::waitFor([&] {
        const auto now = session.placeOf(corners[0]);
        return now && now != shown;
      }))
    return {};
  QStringList words;
  for (const QPoint corner : corners) {
    const auto place = session.placeOf(corner);
    if (!place) return {};
    words << at(*place);
    if (corner == corners[0])
      words << "mousedown"
            << "1";
  }
  session.key("r");
  session.pointer(words << "mouseup"
                        << "1");
  testsupport::waitFor([&] { return !session.placeOf(corners[0]); }, 5000);
  return session.saveAs(path);
}

TEST(ViewZoom, AMarkDrawnAtTwiceTheSizeSavesThePixelsOfOneDrawnAtActualSize) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QImage actual = annotatedAt(false, QDir(folder.path()).filePath("actual.png"));
  const QImage zoomed = annotatedAt(true, QDir(folder.path()).filePath("zoomed.png"));
  ASSERT_EQ(actual.size(), kScreen);
  ASSERT_EQ(zoomed.size(), kScreen);
  EXPECT_NE(notTheScene(actual, {0, 0}), QStringList()) << "no mark was drawn";
  EXPECT_TRUE(zoomed == actual) << "the zoom changed the saved mark";
}

}  // namespace
