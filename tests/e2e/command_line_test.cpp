// The built program's command line on an X server of the test's own: each
// capture and option through the real executable, its exit status and its
// one line on standard error, and files compared with the screen's pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <optional>

#include "testsupport/private_display.h"
#include "testsupport/processes.h"
#include "testsupport/scratch_mount.h"
#include "testsupport/waits.h"
#include "testsupport/window_manager.h"
#include "testsupport/x11_scene.h"

namespace {

using Outcome = testsupport::Ran;

// Runs the built program as a user's shell would and judges it by exit status, output streams and
// the pictures it makes. The fixture gives each test its own display, scratch folder and X
// connection; a capture test puts a known scene on that display and, where it compares whole
// pictures, takes its own screenshot before the program runs. Status 0 means done, 1 a capture or
// save that failed or was cancelled, and 2 refused arguments. Error text must pass oneLine, which
// wants a single newline at the very end, so empty text fails as well.
bool oneLine(const QByteArray& text) { return text.endsWith('\n') && text.count('\n') == 1; }

// Pixels that differ between the picture and the screen's area at (x, y).
int differences(const QImage& picture, const QImage& screen, int x = 0, int y = 0) {
  // The loops follow the picture's size, so the screen must reach at least that far from (x, y).
  // An empty picture would give 0 differences, which is why callers check the size first. The mask
  // drops the alpha byte, leaving red, green and blue to compare.
  int wrong = 0;
  for (int py = 0; py < picture.height(); ++py)
    for (int px = 0; px < picture.width(); ++px)
      if ((picture.pixel(px, py) & 0xFFFFFF) != (screen.pixel(x + px, y + py) & 0xFFFFFF)) ++wrong;
  return wrong;
}

// The xcb library allocates its replies with malloc and leaves them to the caller, so they are
// released with free and not with delete.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Where the window manager's frame around the window lies, border included.
QRect frameOf(const testsupport::XConnection& x, xcb_window_t window) {
  xcb_connection_t* c = x.get();
  for (;;) {
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    // The climb stops at the root's direct child, which is the outermost frame; a window that has
    // no frame is its own answer. A failed query stops it too, and the window reached so far is
    // then measured.
    if (!tree || tree->parent == tree->root) break;
    window = tree->parent;
  }
  const Reply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
  if (!g) return {};
  // X reports width and height without the border, while x and y name the border's outer corner. A
  // window 300 wide with a border of 1 therefore covers 302 pixels. As the parent is the root, the
  // position is already in screen coordinates.
  return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

class CommandLine : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can dereference own_
  // without checking it.
  void SetUp() override {
    ASSERT_TRUE(x_.running()) << "Xvfb did not start";
    ASSERT_TRUE(scratch_.isValid());
    own_.emplace(x_.display());
  }
  QString file(const QString& name) const { return scratch_.filePath(name); }
  QProcessEnvironment env() const { return x_.environment(); }

  // Members are destroyed in reverse order: own_, declared last, closes its connection before the
  // display it was opened on goes away.
  testsupport::PrivateDisplay x_;
  QTemporaryDir scratch_;
  std::optional<testsupport::XConnection> own_;
};

TEST_F(CommandLine, HelpVersionAndUsageErrorsAnswerWithoutCapturing) {
  struct Case {
    QStringList args;
    int status;
    const char* says;  // in standard output for 0, standard error otherwise
  };
  const Case cases[] = {
      {{"--version"}, 0, "Pixorra 1.0.5\n"},
      {{"--help"}, 0, "--full-screen"},
      {{"--full-screen", "--bogus", "a.png"}, 2, "bogus"},
      {{"a.png"}, 2, "--screen, --rectangle or --window"},
      {{"--full-screen", "--window", "a.png"}, 2, "--screen, --rectangle or --window"},
      {{"--full-screen", "--all-screens", "a.png"}, 2, "--screen, --rectangle or --window"},
      {{"--screen"}, 2, "--screen"},
      {{"--full-screen"}, 2, "a FILE, - or --clipboard"},
      {{"--full-screen", "a.png", "b.png"}, 2, "one file at most"},
      {{"--full-screen", "shot"}, 2, ".bmp, .jpg, .jpeg or .png"},
      {{"--full-screen", "shot.gif"}, 2, ".bmp, .jpg, .jpeg or .png"},
      {{"--full-screen", "--quality", "0", "a.jpg"}, 2, "--quality"},
      {{"--full-screen", "--quality", "101", "a.jpg"}, 2, "--quality"},
      {{"--full-screen", "--delay", "-1", "a.png"}, 2, "--delay"},
      {{"--full-screen", "--delay", "nan", "a.png"}, 2, "--delay"},
  };
  // No display at all: none of these may need one.
  QProcessEnvironment noDisplay = env();
  noDisplay.remove(QStringLiteral("DISPLAY"));
  const QString folder = scratch_.path();
  for (const Case& c : cases) {
    QStringList args;
    // A dot marks a file name: a.png becomes a path in the scratch folder, while shot, --quality
    // and -1 pass unchanged. A row with a value such as 1.5 would have that value turned into a
    // path too.
    for (const QString& a : c.args) args << (a.contains('.') ? file(a) : a);
    const Outcome o = testsupport::runPixorra(noDisplay, args);
    const QString what = c.args.join(' ');
    EXPECT_EQ(o.exitCode, c.status) << what.toStdString() << ": " << o.err.toStdString();
    if (c.status == 0) {
      EXPECT_TRUE(o.out.contains(c.says)) << what.toStdString() << ": " << o.out.toStdString();
      EXPECT_TRUE(o.err.isEmpty()) << what.toStdString();
    } else {
      EXPECT_TRUE(o.out.isEmpty()) << what.toStdString();
      EXPECT_TRUE(oneLine(o.err) && o.err.startsWith("pixorra: ") && o.err.contains(c.says))
          << what.toStdString() << ": " << o.err.toStdString();
    }
  }
  // The cases share one folder, so a single look after the loop covers them all.
  EXPECT_TRUE(testsupport::folderEntries(folder).isEmpty()) << "a usage error wrote a file";

  // A capture with no display to read is a failed capture, not a usage error.
  const Outcome o = testsupport::runPixorra(noDisplay, {"--full-screen", file("a.png")});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_TRUE(oneLine(o.err) && o.err.contains("cannot capture the screen")) << o.err.toStdString();
}

TEST_F(CommandLine, FullScreenWritesTheScreenPixelExactInTheFormatTheNameSays) {
  const testsupport::NoiseWindow noise(*own_, 1024, 768, 5);
  const QImage screen = testsupport::screenImage(*own_);
  ASSERT_EQ(screen.size(), QSize(1024, 768));
  // The upper-case .BMP shows that the ending is matched without regard to case.
  for (const auto& [name, magic] :
       {std::pair{"shot.png", QByteArray("\x89PNG")}, std::pair{"shot.BMP", QByteArray("BM")}}) {
    const Outcome o = testsupport::runPixorra(env(), {"--full-screen", file(name)});
    ASSERT_EQ(o.exitCode, 0) << name << ": " << o.err.toStdString();
    EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
    QFile saved(file(name));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = saved.readAll();
    // The raw bytes are checked because decoding alone proves little: fromData is given no format
    // here and works it out from the content, so a PNG saved under a .BMP name would still load.
    EXPECT_TRUE(bytes.startsWith(magic)) << name;
    const QImage picture = QImage::fromData(bytes);
    ASSERT_EQ(picture.size(), screen.size()) << name;
    EXPECT_EQ(differences(picture, screen), 0) << name;
  }

  // JPEG by either extension, at the quality asked for.
  qint64 sizes[2] = {};
  int i = 0;
  for (const auto& [name, quality] : {std::pair{"low.jpeg", "20"}, std::pair{"high.JPG", "100"}}) {
    const Outcome o =
        testsupport::runPixorra(env(), {"--full-screen", "--quality", quality, file(name)});
    ASSERT_EQ(o.exitCode, 0) << name << ": " << o.err.toStdString();
    QFile saved(file(name));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << name;
    // JPEG loses detail, so the size is compared and the pixels are not.
    EXPECT_EQ(QImage::fromData(bytes, "JPEG").size(), screen.size()) << name;
    sizes[i++] = bytes.size();
  }
  // The slots follow the loop's order: first quality 20, then quality 100. The better file must be
  // more than twice as large, so 300 KB against 700 KB would pass and 400 KB against 700 KB would
  // not.
  EXPECT_LT(sizes[0] * 2, sizes[1]) << "--quality made no difference";
}

TEST_F(CommandLine, DashWritesPngToAPipe) {
  const testsupport::NoiseWindow noise(*own_, 1024, 768, 6);
  const QImage screen = testsupport::screenImage(*own_);
  const Outcome o = testsupport::runPixorra(env(), {"--full-screen", "-"});
  ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
  EXPECT_TRUE(o.out.startsWith("\x89PNG"));
  const QImage picture = QImage::fromData(o.out, "PNG");
  ASSERT_EQ(picture.size(), screen.size());
  EXPECT_EQ(differences(picture, screen), 0);
}

// With standard output closed, the toolkit's own files would take its
// descriptor and receive the picture: the command fails first, in one line.
TEST_F(CommandLine, DashWithStandardOutputClosedFailsInOneLine) {
  QProcess app;
  app.setProcessEnvironment(env());
  // The modifier runs in the child after QProcess has set up the pipes and before the program is
  // executed. Closing the descriptor there leaves the program with none at all, where an earlier
  // close would be undone by the pipe.
  app.setChildProcessModifier([] {
    ::close(STDOUT_FILENO);
    testsupport::endWithParent();
  });
  app.start(QStringLiteral(PIXORRA_BINARY), {"--full-screen", "-"});
  const Outcome o = testsupport::finish(app);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_TRUE(oneLine(o.err) && o.err.contains("standard output") &&
              o.err.contains("Bad file descriptor"))
      << o.err.toStdString();
}

// A disk too small for the new picture: the save fails, says why, and the
// file that was there stays as it was, with nothing left beside it.
TEST_F(CommandLine, FailedSaveOnAFullDiskLeavesTheExistingFileAsItWas) {
  testsupport::ScratchMount disk(256);
  // Where the small disk cannot be mounted the test is skipped, since a full disk cannot be had
  // any other way here.
  if (!disk.mounted()) GTEST_SKIP() << disk.error().toStdString();
  const testsupport::NoiseWindow noise(*own_, 1024, 768, 7);
  const QByteArray old(100 * 1024, 'x');
  for (const char* name : {"shot.png", "shot.jpg", "shot.bmp"}) {
    const QString path = disk.path() + QLatin1Char('/') + QLatin1String(name);
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
    existing.close();

    // Noise hardly compresses and quality 100 keeps the JPEG large, so the new picture runs out of
    // room in each format. The quality option is passed for PNG and BMP as well.
    const Outcome o = testsupport::runPixorra(env(), {"--full-screen", "--quality", "100", path});
    EXPECT_EQ(o.exitCode, 1) << name;
    EXPECT_TRUE(oneLine(o.err) && o.err.contains("cannot save") &&
                o.err.contains("No space left on device"))
        << name << ": " << o.err.toStdString();
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), old) << name;
    existing.close();
    // An exact list of one name also catches a partly written temporary file left beside the old
    // one.
    EXPECT_EQ(testsupport::folderEntries(disk.path()), QStringList{QLatin1String(name)}) << name;
    // Frees the space for the next name and keeps the next folder listing down to one entry.
    existing.remove();
  }
}

TEST_F(CommandLine, WindowCapturesTheActiveWindowWithItsFrame) {
  // Nobody has the focus on a bare server: no window to capture.
  const Outcome none = testsupport::runPixorra(env(), {"--window", file("none.png")});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(oneLine(none.err) && none.err.contains("No window is active"))
      << none.err.toStdString();

  const testsupport::NoiseWindow noise(*own_, 1024, 768, 8);
  // Started only now, because the run above needs a display without a manager. It has to be ready
  // before the managed window appears, so that the window gets a frame, and before xdotool asks
  // for activation, which is a request to the manager.
  const testsupport::WindowManager desktop(x_.display());
  ASSERT_TRUE(desktop.ready());
  const testsupport::ColourWindow window(
      *own_, {.x = 200, .y = 150, .width = 300, .height = 200, .rgb = 0x3366CC, .managed = true});
  ASSERT_TRUE(x_.run(QStringLiteral("xdotool"),
                     {"windowactivate", "--sync", QString::number(window.id())}));
  const QRect frame = frameOf(*own_, window.id());
  // The window itself is 200 high, so a frame that adds a title bar or border must come out
  // taller.
  ASSERT_GT(frame.height(), 200) << "the manager put no frame around the window";
  // The manager paints the frame after placing it: the screen is taken once
  // two takes a moment apart agree.
  QImage screen = testsupport::screenImage(*own_);
  ASSERT_TRUE(testsupport::waitFor([&] {
    testsupport::pumpEvents(200);
    const QImage now = testsupport::screenImage(*own_);
    const bool settled = now == screen;
    // Keeps the latest take whether or not it matched, so after the wait this is the reference for
    // the comparison below.
    screen = now;
    return settled;
  })) << "the screen never settled";

  const Outcome o = testsupport::runPixorra(env(), {"--window", file("window.png")});
  ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
  const QImage picture(file("window.png"));
  ASSERT_EQ(picture.size(), frame.size());
  // The picture's corner (0, 0) corresponds to the frame's corner on the screen, hence the offset.
  EXPECT_EQ(differences(picture, screen, frame.x(), frame.y()), 0);
}

TEST_F(CommandLine, RectangleSavesTheDraggedPixelsAndEscapeWritesNothing) {
  const testsupport::NoiseWindow noise(*own_, 1024, 768, 9);
  const QImage screen = testsupport::screenImage(*own_);
  const auto xdotool = [&](const QStringList& args) {
    return x_.run(QStringLiteral("xdotool"), args).has_value();
  };
  // The overlay is told from the program's other windows by its place at the origin and the full
  // screen width of 1024.
  const auto overlayOf = [&](const QProcess& app) {
    return x_.waitForWindow([&](const testsupport::XWindow& w) {
      return w.pid == app.processId() && w.x == 0 && w.y == 0 && w.width == 1024;
    });
  };

  QProcess drag;
  // The program is left running while the test plays the user, and finish collects its outcome
  // afterwards. The mouse must not move before the overlay is up, or the drag would miss it.
  testsupport::startPixorra(drag, env(), {"--rectangle", file("area.png")});
  ASSERT_TRUE(overlayOf(drag)) << "no overlay";
  ASSERT_TRUE(xdotool({"mousemove", "300", "200"}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "360", "240"}));
  ASSERT_TRUE(xdotool({"mousemove", "420", "290"}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  const Outcome dragged = testsupport::finish(drag);
  ASSERT_EQ(dragged.exitCode, 0) << dragged.err.toStdString();
  const QImage picture(file("area.png"));
  // The end point is not counted in: 300 to 420 and 200 to 290 make 120 x 90, not 121 x 91.
  ASSERT_EQ(picture.size(), QSize(120, 90));
  EXPECT_EQ(differences(picture, screen, 300, 200), 0);

  QProcess cancel;
  testsupport::startPixorra(cancel, env(), {"--rectangle", file("cancelled.png")});
  const auto overlay = overlayOf(cancel);
  ASSERT_TRUE(overlay) << "no overlay";
  // Without a window manager the focus may come late: press until it lands.
  for (int attempt = 0; attempt < 5 && cancel.state() != QProcess::NotRunning; ++attempt) {
    x_.pressKeys(*overlay, QStringLiteral("Escape"));
    // Waiting also lets QProcess notice the end, which is what the loop condition reads through
    // state(). Five rounds of two seconds bound the whole attempt.
    cancel.waitForFinished(2000);
  }
  const Outcome cancelled = testsupport::finish(cancel);
  EXPECT_EQ(cancelled.exitCode, 1);
  EXPECT_TRUE(oneLine(cancelled.err) && cancelled.err.contains("cancelled"))
      << cancelled.err.toStdString();
  EXPECT_FALSE(QFile::exists(file("cancelled.png")));
}

TEST_F(CommandLine, ClipboardKeepsThePictureAfterTheProgramHasEnded) {
  const testsupport::NoiseWindow noise(*own_, 1024, 768, 10);
  const QImage screen = testsupport::screenImage(*own_);
  const Outcome o = testsupport::runPixorra(env(), {"--full-screen", "--clipboard"});
  ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
  EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
  // The timeout command bounds the paste at five seconds, so an owner that never answers cannot
  // hang the test.
  const auto png = x_.run(QStringLiteral("timeout"),
                          {"5", "xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
  ASSERT_TRUE(png && !png->isEmpty()) << "nothing on the clipboard after the program ended";
  const QImage pasted = QImage::fromData(*png, "PNG");
  ASSERT_EQ(pasted.size(), screen.size());
  EXPECT_EQ(differences(pasted, screen), 0);
}

TEST_F(CommandLine, DelayWaitsBeforeTheScreenIsRead) {
  QProcess app;
  testsupport::startPixorra(app, env(), {"--full-screen", "--delay", "1.5", file("later.png")});
  ASSERT_TRUE(app.waitForStarted(5000));
  // Shown after the program started, well within its delay.
  const testsupport::ColourWindow late(
      *own_, {.x = 0, .y = 0, .width = 64, .height = 64, .rgb = 0xFF0000});
  own_->sync();
  const Outcome o = testsupport::finish(app);
  ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
  EXPECT_EQ(QImage(file("later.png")).pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
