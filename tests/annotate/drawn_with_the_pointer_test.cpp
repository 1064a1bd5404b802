// The built program on an X server of the test's own: a capture, the
// Annotate mode, every tool drawn with the pointer through XTEST, Save As
// PNG, and the saved pixels checked against a picture of what each mark
// must cover, which the test works out itself. Only pixels at a shape's
// anti-aliased edge may be anything.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>

#include "testsupport/private_display.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"

namespace {

using testsupport::PictureWindow;
using testsupport::PrivateDisplay;
using testsupport::XConnection;
using testsupport::XWindow;

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");
constexpr QRgb kGround = 0xFFC8D8E8;  // the screen the program captures
constexpr QRgb kMarker = 0xFFFF00FF;  // a square at the picture's top-left corner
constexpr int kMarkerSide = 6;
constexpr QRgb kRed = 0xFFE02020;  // the stored colour of the marks

QImage grabScreen(const XConnection& x) {
  xcb_screen_t* screen = x.screen(x.defaultScreen());
  const auto cookie = xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                    screen->width_in_pixels, screen->height_in_pixels, ~0u);
  xcb_get_image_reply_t* reply = xcb_get_image_reply(x.get(), cookie, nullptr);
  if (!reply) return {};
  QImage image(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
               QImage::Format_RGB32);
  QImage copy = image.copy();
  std::free(reply);
  return copy;
}

// What a pixel of the saved picture must be: the captured ground or a colour,
// within a tolerance per channel: 0 but for a blend's rounding (1) and an
// anti-aliased edge (255: anything).
struct Expected {
  QImage must;
  QImage tolerance;  // 8-bit
};
constexpr int kAnything = 255;

double distanceToSegment(double px, double py, QPointF a, QPointF b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0 ? std::clamp(((px - a.x()) * dx + (py - a.y()) * dy) / length2, 0.0, 1.0) : 0;
  return std::hypot(px - (a.x() + t * dx), py - (a.y() + t * dy));
}

class Drawing {
 public:
  explicit Drawing(const QImage& ground)
      : expected_{ground.convertToFormat(QImage::Format_RGB32),
                  QImage(ground.size(), QImage::Format_Grayscale8)} {
    expected_.tolerance.fill(0);
  }

  // Every pixel whose centre lies within `inside` of the shape (a distance,
  // negative inside it) takes the colour; `edge` either side of that line it
  // may be anything.
  void cover(const std::function<double(double, double)>& distance, double inside,
             const std::function<QRgb(QRgb)>& colour, double edge = 1.5, int tolerance = 0) {
    for (int y = 0; y < expected_.must.height(); ++y)
      for (int x = 0; x < expected_.must.width(); ++x) {
        const double d = distance(x + 0.5, y + 0.5);
        if (d <= inside - edge) {
          expected_.must.setPixel(x, y, colour(expected_.must.pixel(x, y)));
          setTolerance(x, y, tolerance);
        } else if (d <= inside + edge) {
          setTolerance(x, y, kAnything);
        }
      }
  }
  void polyline(const std::vector<QPointF>& points, double width, QRgb colour) {
    cover(
        [&](double x, double y) {
          double best = 1e9;
          for (size_t i = 1; i < points.size(); ++i)
            best = std::min(best, distanceToSegment(x, y, points[i - 1], points[i]));
          return best;
        },
        width / 2, [colour](QRgb) { return colour; });
  }
  // Anything at all within the box: texts, whose glyphs the test does not draw.
  void anything(const QRect& box) {
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) setTolerance(x, y, kAnything);
  }
  const Expected& expected() const { return expected_; }

 private:
  void setTolerance(int x, int y, int tolerance) {
    uchar& t = expected_.tolerance.scanLine(y)[x];
    t = static_cast<uchar>(std::max<int>(t, tolerance));
  }
  Expected expected_;
};

// The pixels that differ where they must not, as "x,y" texts (the first few).
QStringList wrongPixels(const QImage& saved, const Expected& expected) {
  QStringList wrong;
  const QImage rgb = saved.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const int tolerance = expected.tolerance.constScanLine(y)[x];
      const QRgb got = rgb.pixel(x, y), want = expected.must.pixel(x, y);
      const int off =
          std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                    std::abs(qBlue(got) - qBlue(want))});
      if (off > tolerance && wrong.size() < 40)
        wrong << (QStringLiteral("%1,%2: %3 for %4")
                      .arg(x)
                      .arg(y)
                      .arg(got & 0xFFFFFF, 6, 16)
                      .arg(want & 0xFFFFFF, 6, 16));
    }
  return wrong;
}

// One run of the program on a display of its own at the given DPI.
class Session {
 public:
  Session(int dpi, const QByteArray& annotateSettings)
      : x_({QStringLiteral("1024x768x24")}), own_(x_.display()) {
    running_ = start(dpi, annotateSettings);
  }
  ~Session() {
    if (app_.state() != QProcess::NotRunning) {
      app_.terminate();
      if (!app_.waitForFinished(5000)) app_.kill();
      app_.waitForFinished(2000);
    }
  }
  bool running() const { return running_; }
  const XConnection& connection() const { return own_; }

  // Captures the screen and enters the Annotate mode; false when it did not show.
  bool captureAndAnnotate() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      x_.pressKeys(*main_, QStringLiteral("ctrl+s"));
      main_ = x_.waitForWindow(isMain());
      if (!main_) return false;
      // The capture shows first; the palette then moves the view down.
      if (!testsupport::waitFor([&] { return findCanvas(); }, 3000)) continue;
      const QPoint captured = canvas_;
      x_.pressKeys(*main_, QStringLiteral("ctrl+e"));
      if (testsupport::waitFor([&] { return findCanvas() && canvas_.y() > captured.y(); }, 3000))
        return true;
    }
    return false;
  }

  // A key for the main window, e.g. "r" for the rectangle tool.
  void key(const char* keys) { x_.pressKeys(*main_, QString::fromLatin1(keys)); }
  // A drag through these picture pixels with the left button; `paced` lets
  // each move arrive on its own, as a hand's do, rather than be merged.
  void drag(const std::vector<QPoint>& through, bool paced = false) {
    QStringList args;
    const auto at = [&](QPoint p) {
      args << QStringLiteral("mousemove") << QString::number(canvas_.x() + p.x())
           << QString::number(canvas_.y() + p.y());
    };
    at(through.front());
    args << QStringLiteral("mousedown") << QStringLiteral("1");
    for (size_t i = 1; i < through.size(); ++i) {
      if (paced) args << QStringLiteral("sleep") << QStringLiteral("0.15");
      at(through[i]);
    }
    args << QStringLiteral("mouseup") << QStringLiteral("1");
    xdotool(args);
  }
  void click(QPoint at) { drag({at}); }
  // Clicks with the text tool and answers the box it opens, until the view
  // shows some text of the colour in the area given (picture pixels): keys
  // typed before the box takes them would be lost.
  bool writeText(QPoint at, const QString& text, QRgb colour, const QRect& area) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      click(at);
      const auto box = x_.waitForWindow([](const XWindow& w) { return w.name == "Annotate"; });
      if (!box) return false;
      x_.pressKeys(*box, QStringLiteral("ctrl+a"));
      xdotool({QStringLiteral("type"), text});
      xdotool({QStringLiteral("key"), QStringLiteral("Return")});
      if (!x_.waitForNoWindow([](const XWindow& w) { return w.name == "Annotate"; })) return false;
      if (testsupport::waitFor([&] { return shows(colour, area.translated(canvas_)); }, 2000))
        return true;
    }
    return false;
  }

  // Save As through the program's dialog; the picture written, null when none was.
  QImage saveAs(const QString& path) {
    QFile::remove(path);
    x_.pressKeys(*main_, QStringLiteral("ctrl+a"));
    const auto dialog = x_.waitForWindow([](const XWindow& w) { return w.name == "Save As"; });
    if (!dialog) return {};
    x_.pressKeys(*dialog, QStringLiteral("ctrl+a"));
    xdotool({QStringLiteral("type"), path});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    if (!testsupport::waitFor([&] { return QFile::exists(path); }, 15000)) return {};
    return QImage(path);
  }

 private:
  std::function<bool(const XWindow&)> isMain() const {
    return
        [pid = app_.processId()](const XWindow& w) { return w.pid == pid && w.name == kMainTitle; };
  }

  bool start(int dpi, const QByteArray& annotateSettings) {
    if (!x_.running()) return false;
    if (!x_.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"),
                        "[Settings]\nAutoUpdate=0\n[Annotate]\n" + annotateSettings))
      return false;
    if (dpi != 96) {
      QTemporaryFile resources;
      if (!resources.open()) return false;
      resources.write(QByteArray("Xft.dpi: ") + QByteArray::number(dpi) + "\n");
      resources.flush();
      if (!x_.run(QStringLiteral("xrdb"),
                  {QStringLiteral("-nocpp"), QStringLiteral("-merge"), resources.fileName()}))
        return false;
    }
    if (!x_.start(app_)) return false;
    main_ = x_.waitForWindow(isMain());
    return main_.has_value();
  }

  bool shows(QRgb colour, const QRect& area) const {
    const QImage screen = grabScreen(own_).copy(area);
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if ((screen.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    return false;
  }

  // The canvas shows the picture's top-left corner, marked by the scene; the
  // scene's own marker is at the screen's corner.
  bool findCanvas() {
    const QImage screen = grabScreen(own_);
    const auto marker = [&](int x, int y) {
      return (screen.pixel(x, y) & 0xFFFFFF) == (kMarker & 0xFFFFFF);
    };
    for (int y = 1; y + kMarkerSide < screen.height(); ++y)
      for (int x = 1; x + kMarkerSide < screen.width(); ++x)
        if (marker(x, y) && !marker(x - 1, y) && !marker(x, y - 1) &&
            marker(x + kMarkerSide - 1, y + kMarkerSide - 1)) {
          canvas_ = QPoint(x, y);
          return true;
        }
    return false;
  }

  void xdotool(const QStringList& args) { x_.run(QStringLiteral("xdotool"), args); }

  PrivateDisplay x_;
  XConnection own_;  // held open: the server resets when its last client leaves
  QProcess app_;
  std::optional<XWindow> main_;
  QPoint canvas_;
  bool running_ = false;
};

// The scene every session captures: the ground, the corner marker.
QImage groundPicture() {
  QImage ground(1024, 768, QImage::Format_RGB32);
  ground.fill(kGround);
  for (int y = 0; y < kMarkerSide; ++y)
    for (int x = 0; x < kMarkerSide; ++x) ground.setPixel(x, y, kMarker);
  return ground;
}

QRgb multiplied(QRgb below, QRgb by) {
  return qRgb(qRed(below) * qRed(by) / 255, qGreen(below) * qGreen(by) / 255,
              qBlue(below) * qBlue(by) / 255);
}

std::map<int, QImage>& savedByDpi() {
  static std::map<int, QImage> saved;
  return saved;
}

class DrawnWithThePointer : public ::testing::TestWithParam<int> {};

TEST_P(DrawnWithThePointer, EachToolSavesWhatItShows) {
  const int dpi = GetParam();
  Session session(dpi, "Colour=#E02020\nWidth=4\nFontSize=24\nLook=Solid\n");
  ASSERT_TRUE(session.running()) << "the program did not start";
  const PictureWindow scene(session.connection(), groundPicture(), 0, 0);
  ASSERT_TRUE(session.captureAndAnnotate()) << "no Annotate mode over the captured picture";

  // Every mark within the view the window shows at 96 DPI.
  Drawing expected(groundPicture());
  // Rectangle: whole pixels, four wide, centred on the dragged outline.
  session.key("r");
  session.drag({{30, 30}, {80, 60}, {130, 90}});
  expected.cover(
      [](double x, double y) {
        const bool inOuter = x >= 28 && x < 132 && y >= 28 && y < 92;
        const bool inInner = x >= 32 && x < 128 && y >= 32 && y < 88;
        return inOuter && !inInner ? -1.0 : 1.0;
      },
      0, [](QRgb) { return kRed; }, 0.5);
  // Line, pen and highlighter: round strokes.
  session.key("l");
  session.drag({{160, 40}, {200, 60}, {260, 90}});
  expected.polyline({{160, 40}, {260, 90}}, 4, kRed);
  session.key("p");
  const std::vector<QPoint> stroke = {{300, 40}, {320, 70}, {340, 40}, {360, 70}, {380, 40}};
  session.drag(stroke, true);
  expected.polyline({stroke.begin(), stroke.end()}, 4, kRed);
  session.key("h");
  session.drag({{40, 120}, {120, 120}, {200, 120}});
  // Four times the width, multiplied over the picture; the blend rounds.
  expected.cover(
      [](double x, double y) {
        return distanceToSegment(x, y, {40, 120}, {200, 120});
      },
      8, [](QRgb below) { return multiplied(below, kRed); }, 1.5, 1);
  // Ellipse: the outline's band around the curve.
  session.key("e");
  session.drag({{240, 110}, {300, 150}, {340, 170}});
  expected.cover(
      [](double x, double y) {
        const double rx = 50, ry = 30, cx = 290, cy = 140;
        return std::abs(std::hypot((x - cx) / rx, (y - cy) / ry) - 1) * ry;
      },
      2, [](QRgb) { return kRed; }, 2.5);
  // Arrow: a shaft ending in a head four widths long and half as wide.
  session.key("a");
  const QPointF from(400, 200), tip(480, 120);
  session.drag({from.toPoint(), {440, 160}, tip.toPoint()});
  const QPointF along = (tip - from) / std::hypot(tip.x() - from.x(), tip.y() - from.y());
  expected.polyline({from, tip - along * 16 * 0.8}, 4, kRed);
  expected.cover(
      [&](double x, double y) {
        const QPointF d = tip - QPointF(x, y);
        const double back = d.x() * along.x() + d.y() * along.y();  // from the tip
        const double side = std::abs(d.x() * along.y() - d.y() * along.x());
        return std::max({back - 16, -back, (side - back / 2) / std::hypot(1.0, 0.5)});
      },
      0, [](QRgb) { return kRed; });
  // Solid redaction: exact.
  session.key("x");
  session.drag({{40, 150}, {100, 180}, {140, 200}});
  expected.cover(
      [](double x, double y) { return x >= 40 && x < 140 && y >= 150 && y < 200 ? -1.0 : 1.0; }, 0,
      [](QRgb) { return kRed; }, 0.5);
  // Counters: red discs; their digits the test leaves to the program.
  session.key("n");
  for (const QPoint at : {QPoint(180, 215), QPoint(240, 215)}) {
    session.click(at);
    expected.cover([at](double x, double y) { return std::hypot(x - at.x(), y - at.y()); }, 18,
                   [](QRgb) { return kRed; });
    expected.anything(QRect(at.x() - 9, at.y() - 12, 18, 24));
  }
  // Text: somewhere in its box, the rest untouched.
  session.key("t");
  ASSERT_TRUE(
      session.writeText({300, 190}, QStringLiteral("Step one"), kRed, QRect(300, 190, 160, 45)));
  expected.anything(QRect(300, 190, 160, 45));

  QTemporaryDir folder;
  const QImage saved = session.saveAs(folder.filePath(QStringLiteral("marked.png")));
  ASSERT_FALSE(saved.isNull()) << "nothing saved";
  ASSERT_EQ(saved.size(), QSize(1024, 768)) << "flattened at the picture's own resolution";
  const QStringList wrong = wrongPixels(saved, expected.expected());
  EXPECT_TRUE(wrong.empty()) << "wrong pixels: " << wrong.join(QStringLiteral("; ")).toStdString();
  // Some text was written in its box.
  int red = 0;
  for (int y = 190; y < 235; ++y)
    for (int x = 300; x < 460; ++x)
      red += qRed(saved.pixel(x, y)) > 200 && qGreen(saved.pixel(x, y)) < 80;
  EXPECT_GT(red, 30) << "no text";

  savedByDpi()[dpi] = saved;
  if (dpi != 96 && savedByDpi().count(96)) {
    EXPECT_EQ(saved, savedByDpi()[96]) << "the same marks at 96 DPI saved other pixels";
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, DrawnWithThePointer, ::testing::Values(96, 192),
                         [](const auto& info) { return "dpi" + std::to_string(info.param); });

// Two areas of one average colour: a line of text, and its pixels in another order.
QImage secretAndItsShuffle(QSize area) {
  QImage text(area, QImage::Format_RGB32);
  text.fill(Qt::white);
  {
    QPainter painter(&text);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(area.height() * 2 / 3);
    painter.setFont(font);
    painter.drawText(text.rect(), Qt::AlignCenter, QStringLiteral("hunter2"));
  }
  std::vector<QRgb> pixels;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) pixels.push_back(text.pixel(x, y));
  std::shuffle(pixels.begin(), pixels.end(), std::mt19937(5));
  QImage both(area.width(), 2 * area.height() + 30, QImage::Format_RGB32);
  both.fill(kGround);
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) {
      both.setPixel(x, y, text.pixel(x, y));
      both.setPixel(x, area.height() + 30 + y, pixels[size_t(y) * area.width() + x]);
    }
  return both;
}

// The chunks of a PNG file, by type.
QStringList pngChunks(const QByteArray& file) {
  QStringList chunks;
  for (qsizetype at = 8; at + 12 <= file.size();) {
    const auto length = qFromBigEndian<quint32>(file.constData() + at);
    chunks << QString::fromLatin1(file.mid(at + 4, 4));
    at += 12 + qsizetype(length);
  }
  return chunks;
}

class Redaction : public ::testing::TestWithParam<const char*> {};

// Whatever the look, nothing of an area survives but its average: two areas
// of one average give the same saved pixels, and the file has no other copy.
TEST_P(Redaction, KeepsNothingButTheAverage) {
  Session session(96, QByteArray("Look=") + GetParam() + "\n");
  ASSERT_TRUE(session.running()) << "the program did not start";
  const QSize area(120, 30);
  const PictureWindow ground(session.connection(), groundPicture(), 0, 0);
  const PictureWindow secrets(session.connection(), secretAndItsShuffle(area), 60, 60);
  ASSERT_TRUE(session.captureAndAnnotate());
  session.key("x");
  session.drag({{60, 60}, {120, 80}, {180, 90}});
  session.drag({{60, 120}, {120, 140}, {180, 150}});

  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("redacted.png"));
  const QImage saved = session.saveAs(path);
  ASSERT_FALSE(saved.isNull()) << "nothing saved";
  const QImage first = saved.copy(QRect(QPoint(60, 60), area));
  EXPECT_EQ(first, saved.copy(QRect(QPoint(60, 120), area)));
  EXPECT_NE(
      first,
      secretAndItsShuffle(area).copy(QRect(QPoint(0, 0), area)).convertToFormat(first.format()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  for (const QString& chunk : pngChunks(file.readAll()))
    EXPECT_TRUE(QStringList({"IHDR", "IDAT", "IEND", "sRGB", "gAMA", "pHYs"}).contains(chunk))
        << "a chunk that might hold another copy: " << chunk.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Looks, Redaction, ::testing::Values("Solid", "Mosaic", "Blur"),
                         [](const auto& info) { return std::string(info.param); });

// Select, move and delete with the pointer and the Delete key; the counters
// that follow a deleted one take its number; undo and redo through it all.
TEST(Edits, SelectMoveDeleteRenumberUndoAndRedo) {
  Session session(96, "Colour=#E02020\nFontSize=24\n");
  ASSERT_TRUE(session.running()) << "the program did not start";
  const PictureWindow scene(session.connection(), groundPicture(), 0, 0);
  ASSERT_TRUE(session.captureAndAnnotate());
  session.key("n");
  for (const QPoint at : {QPoint(60, 60), QPoint(120, 60), QPoint(180, 60)}) session.click(at);
  QTemporaryDir folder;
  const QImage three = session.saveAs(folder.filePath(QStringLiteral("three.png")));
  ASSERT_FALSE(three.isNull());

  session.key("v");
  session.click({120, 60});
  session.key("Delete");
  session.drag({{60, 60}, {60, 90}, {60, 120}});  // the first one, down by 60
  const QImage after = session.saveAs(folder.filePath(QStringLiteral("after.png")));
  ASSERT_FALSE(after.isNull());

  const auto counter = [](const QImage& picture, QPoint centre) {
    return picture.copy(QRect(centre - QPoint(22, 22), QSize(44, 44)));
  };
  QImage ground(44, 44, three.format());
  ground.fill(kGround);
  EXPECT_EQ(counter(after, {120, 60}), ground) << "the deleted counter is gone";
  EXPECT_EQ(counter(after, {60, 60}), ground) << "the moved counter left its place";
  EXPECT_EQ(counter(after, {60, 120}), counter(three, {60, 60})) << "the first moved";
  EXPECT_EQ(counter(after, {180, 60}), counter(three, {120, 60})) << "the third is now 2";

  // Undo goes back through the move and the deletion to the exact picture; redo again.
  session.key("ctrl+z");
  session.key("ctrl+z");
  EXPECT_EQ(session.saveAs(folder.filePath(QStringLiteral("undone.png"))), three);
  session.key("ctrl+shift+z");
  session.key("ctrl+y");
  EXPECT_EQ(session.saveAs(folder.filePath(QStringLiteral("redone.png"))), after);
  // A new mark after an undo ends what could be redone.
  session.key("ctrl+z");
  session.key("n");
  session.click({300, 60});
  session.key("ctrl+y");
  const QImage branched = session.saveAs(folder.filePath(QStringLiteral("branched.png")));
  EXPECT_EQ(counter(branched, {60, 60}), counter(three, {60, 60})) << "the move stays undone";
}

}  // namespace
