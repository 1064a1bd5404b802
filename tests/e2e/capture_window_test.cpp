// Capture Window and Capture with Delay in the built program, on an X server
// of the test's own with a window manager, driven through XTEST (xdotool):
// every picture is copied out of the program and compared with the server's
// own image of the same window, frame included, or of the screen.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <optional>

#include "testsupport/private_display.h"
#include "testsupport/waits.h"
#include "testsupport/window_manager.h"
#include "testsupport/x11_scene.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");
const QString kDelayTitle = QStringLiteral("Capture with Delay");

template <class T>
using Reply = testsupport::XReply<T>;

// Where the window manager's frame around the window lies, border included.
QRect frameOf(const testsupport::XConnection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  for (;;) {
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree || tree->parent == tree->root) break;
    window = tree->parent;
  }
  const Reply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!g) return {};
  return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

class CaptureWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.running()) << "Xvfb did not start";
    own_.emplace(x_.display());
    noise_.emplace(*own_, 1024, 768, 31);
    manager_.emplace(x_.display());
    ASSERT_TRUE(manager_->ready()) << "the window manager did not start";
    // Two managed windows clear of each other and of the main window's
    // usual place; `first` is active when the program starts.
    second_.emplace(
        *own_,
        testsupport::ColourWindow::Design{
            .x = 40, .y = 470, .width = 260, .height = 180, .rgb = 0x33AA55, .managed = true});
    first_.emplace(
        *own_,
        testsupport::ColourWindow::Design{
            .x = 700, .y = 420, .width = 280, .height = 200, .rgb = 0x3366CC, .managed = true});
    // The noise stays below the managed windows, which the manager stacks
    // only among its own.
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(own_->get(), noise_->id(), XCB_CONFIG_WINDOW_STACK_MODE, &below);
    own_->sync();
    ASSERT_TRUE(activate(first_->id()));
    firstFrame_ = frameOf(*own_, first_->id());
    secondFrame_ = frameOf(*own_, second_->id());
    ASSERT_GT(firstFrame_.height(), 200) << "the manager put no frame around the window";
    screen_ = settledScreen();
    ASSERT_EQ(screen_.pixel(firstFrame_.center()) & 0xFFFFFF, 0x3366CCu) << "the window is hidden";
    ASSERT_EQ(screen_.pixel(secondFrame_.center()) & 0xFFFFFF, 0x33AA55u) << "the window is hidden";
  }

  // The picture with the managed windows' frames blacked out. Their title bars
  // follow the focus, which the manager moves on its own time once the main
  // window has gone; the windows themselves are checked by their colour.
  QImage withoutFrames(QImage image) const {
    QPainter painter(&image);
    for (const QRect& frame : {firstFrame_, secondFrame_}) painter.fillRect(frame, Qt::black);
    painter.end();
    return image;
  }

  bool activate(xcb_window_t window) const {
    return x_.run(QStringLiteral("xdotool"), {"windowactivate", "--sync", QString::number(window)})
        .has_value();
  }

  // The server's image once the manager has stopped painting (two reads alike).
  QImage settledScreen() const {
    QImage before = testsupport::screenImage(*own_);
    QImage now;
    testsupport::waitFor(
        [&] {
          testsupport::pumpEvents(50);
          now = testsupport::screenImage(*own_);
          const bool same = now == before;
          before = now;
          return same;
        },
        10000);
    return now;
  }

  void startProgram(const QByteArray& settings = {}) {
    ASSERT_TRUE(x_.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"),
                               "[Settings]\nAutoUpdate=0\n" + settings));
    ASSERT_TRUE(x_.start(app_)) << app_.errorString().toStdString();
    main_ = x_.waitForWindow(isMain());
    ASSERT_TRUE(main_) << "no main window";
  }
  void TearDown() override {
    app_.terminate();
    if (!app_.waitForFinished(5000)) app_.kill();
    app_.waitForFinished(2000);
  }

  std::function<bool(const testsupport::XWindow&)> isMain() const {
    return [pid = app_.processId()](const testsupport::XWindow& w) {
      return w.pid == pid && w.name == kMainTitle;
    };
  }
  std::optional<testsupport::XWindow> window(const QString& titleStart, int timeoutMs = 15000) {
    return x_.waitForWindow(
        [pid = app_.processId(), titleStart](const testsupport::XWindow& w) {
          return w.pid == pid && w.name.startsWith(titleStart);
        },
        timeoutMs);
  }

  // Keys one after another on the window, as xdotool names them.
  void type(const testsupport::XWindow& on, const QStringList& keys) const {
    x_.run(QStringLiteral("xdotool"),
           {QStringLiteral("windowfocus"), QStringLiteral("--sync"), on.id});
    x_.run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
  }

  // The keys on the main window, again until the program waits for a click.
  bool pressUntilPicking(const QString& keys) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      x_.pressKeys(*main_, keys);
      if (testsupport::waitFor([&] { return pointerGrabbedElsewhere(); }, 3000)) return true;
      main_ = x_.waitForWindow(isMain());
      if (!main_) return false;
    }
    return false;
  }

  // True once another client holds the pointer: the program waits for the pick.
  bool pointerGrabbedElsewhere() const {
    xcb_connection_t* c = own_->get();
    const Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, own_->screen(-1)->root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
      xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
      own_->sync();
      return false;
    }
    return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
  }

  // The current picture, copied to the clipboard and pasted as another
  // program would; a null image when there is none.
  QImage copied() {
    main_ = x_.waitForWindow(isMain());
    if (!main_) return {};
    x_.pressKeys(*main_, QStringLiteral("ctrl+c"));
    const std::optional<QByteArray> png = x_.paste(QStringLiteral("image/png"));
    x_.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    return png ? QImage::fromData(*png, "PNG") : QImage();
  }

  // The keys on the main window, then its new picture; pressed again while
  // there is none (a key that came before the focus).
  QImage captureWith(const QString& keys) {
    QImage picture;
    for (int attempt = 0; attempt < 5 && picture.isNull() && main_; ++attempt) {
      x_.pressKeys(*main_, keys);
      picture = copied();
    }
    return picture;
  }

  testsupport::PrivateDisplay x_;
  std::optional<testsupport::XConnection> own_;
  std::optional<testsupport::NoiseWindow> noise_;
  std::optional<testsupport::WindowManager> manager_;
  std::optional<testsupport::ColourWindow> second_, first_;
  QRect firstFrame_, secondFrame_;
  QImage screen_;
  QProcess app_;
  std::optional<testsupport::XWindow> main_;
};

TEST_F(CaptureWindow, TakesTheWindowActiveOnceTheMainWindowHasGoneWithItsFrame) {
  startProgram();
  const QImage picture = captureWith(QStringLiteral("ctrl+w"));
  ASSERT_EQ(picture.size(), firstFrame_.size());
  EXPECT_EQ(testsupport::differencesFrom(picture, screen_, firstFrame_), 0);
}

TEST_F(CaptureWindow, PicksTheClickedWindowAndEscapeCancelsThePick) {
  startProgram("PickWindow=1\n");
  ASSERT_TRUE(pressUntilPicking(QStringLiteral("ctrl+w")))
      << "the program did not wait for a click";
  const QPoint inSecond = secondFrame_.center();
  ASSERT_TRUE(x_.run(QStringLiteral("xdotool"), {"mousemove", QString::number(inSecond.x()),
                                                 QString::number(inSecond.y()), "click", "1"}));
  const QImage picked = copied();
  ASSERT_EQ(picked.size(), secondFrame_.size());
  EXPECT_EQ(testsupport::differencesFrom(picked, screen_, secondFrame_), 0);

  // Escape instead of a click: the main window comes back with the same picture.
  ASSERT_TRUE(pressUntilPicking(QStringLiteral("ctrl+w")));
  ASSERT_TRUE(x_.run(QStringLiteral("xdotool"), {"key", "Escape"}));
  EXPECT_TRUE(testsupport::waitFor([&] { return !pointerGrabbedElsewhere(); }, 15000))
      << "the pointer stayed grabbed";
  EXPECT_EQ(copied(), picked);
}

TEST_F(CaptureWindow, DelayCountsDownInTheTitleThenCapturesWithoutIt) {
  startProgram("DelayKind=0\nDelaySeconds=3\n");
  x_.pressKeys(*main_, QStringLiteral("ctrl+shift+s"));
  const auto dialog = window(kDelayTitle);
  ASSERT_TRUE(dialog) << "Ctrl+Shift+S showed no dialog";
  // From the kind to the seconds, one up (remembered), on to Start.
  type(*dialog, {"Tab", "Up", "Tab", "Tab", "space"});
  EXPECT_TRUE(window(QStringLiteral("Capture in "))) << "no countdown shown";
  QImage picture;
  testsupport::waitFor([&] { return !(picture = copied()).isNull(); }, 30000);
  ASSERT_EQ(picture.size(), screen_.size());
  EXPECT_EQ(
      testsupport::differencesFrom(withoutFrames(picture), withoutFrames(screen_), screen_.rect()),
      0);
  EXPECT_EQ(picture.pixel(firstFrame_.center()) & 0xFFFFFF, 0x3366CCu);
  EXPECT_EQ(picture.pixel(secondFrame_.center()) & 0xFFFFFF, 0x33AA55u);

  QFile settings(x_.configHome() + QStringLiteral("/Pixorra/Pixorra.conf"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_TRUE(settings.readAll().contains("DelaySeconds=4"));
}

TEST_F(CaptureWindow, EscapeCancelsTheCountdown) {
  startProgram("DelayKind=3\nDelaySeconds=60\n");
  x_.pressKeys(*main_, QStringLiteral("ctrl+shift+s"));
  const auto dialog = window(kDelayTitle);
  ASSERT_TRUE(dialog);
  type(*dialog, {"Tab", "Tab", "Tab", "space"});
  const auto counting = window(QStringLiteral("Capture in "));
  ASSERT_TRUE(counting) << "no countdown shown";
  x_.pressKeys(*counting, QStringLiteral("Escape"));
  EXPECT_TRUE(x_.waitForWindow(isMain())) << "the title kept the countdown";
  // Nothing was captured: there is nothing to copy.
  x_.pressKeys(*main_, QStringLiteral("ctrl+c"));
  EXPECT_TRUE(window(QStringLiteral("Nothing To Copy"), 5000));
}

}  // namespace
