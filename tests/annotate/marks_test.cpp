// Marks on a picture: their geometry, their drawing into the picture's own
// pixels, redaction that keeps nothing of the region, and edits that can be
// undone exactly.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <numeric>
#include <random>

#include "annotate/editor.h"
#include "annotate/redaction.h"
#include "platform/imaging/picture_test_seam.h"

using namespace annotate;
using platform::makePicture;
using platform::Picture;

namespace {

// A photo-like ground: every pixel differs from its neighbours.
Picture noisePicture(int width, int height, uint32_t seed = 7) {
  QImage image(width, height, QImage::Format_RGB32);
  // A fixed seed gives the same picture on every run, so a failing comparison can be repeated.
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, 0xFF000000u | (random() & 0xFFFFFF));
  return makePicture(image);
}

// The reference leads into the picture's own data, so that data must outlive its use. A temporary
// from Flattened() lasts to the end of the full expression, long enough for a comparison but not
// for a stored reference.
const QImage& pixelsOf(const Picture& picture) { return picture.data()->image; }

QImage area(const Picture& picture, const PixelRect& r) {
  // Bringing both sides to RGB32 lets QImage's equality turn on the colours, not on the format
  // each picture happens to be stored in.
  return pixelsOf(picture)
      .copy(r.left, r.top, r.width, r.height)
      .convertToFormat(QImage::Format_RGB32);
}

// Members not named here, such as number and seed, keep their defaults; a test that needs a
// certain seed sets it afterwards.
Mark mark(Tool tool, std::vector<PointF> points, Style style = {}) {
  return {.tool = tool, .points = std::move(points), .style = style};
}

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  // The loops run over a's size and read b at the same coordinates, so b must be at least as
  // large. Alpha is not compared.
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

TEST(Marks, HitTestingFollowsTheShapeDrawn) {
  Style thick;
  thick.width = 6;
  Style filled;
  filled.filled = true;
  const struct {
    const char* what;
    Mark mark;
    PointF at;
    bool hit;
  } cases[] = {
      {"on a line", mark(Tool::Line, {{10, 10}, {110, 10}}, thick), {60, 12}, true},
      {"beside a line", mark(Tool::Line, {{10, 10}, {110, 10}}, thick), {60, 20}, false},
      {"beyond a line's end", mark(Tool::Line, {{10, 10}, {110, 10}}, thick), {120, 10}, false},
      {"on a box's edge", mark(Tool::Rectangle, {{10, 10}, {110, 60}}), {110, 30}, true},
      {"inside an outline box", mark(Tool::Rectangle, {{10, 10}, {110, 60}}), {60, 35}, false},
      {"inside a filled box", mark(Tool::Rectangle, {{10, 10}, {110, 60}}, filled), {60, 35}, true},
      {"on an ellipse", mark(Tool::Ellipse, {{0, 0}, {100, 50}}), {50, 1}, true},
      {"inside an outline ellipse", mark(Tool::Ellipse, {{0, 0}, {100, 50}}), {50, 25}, false},
      {"inside a filled ellipse", mark(Tool::Ellipse, {{0, 0}, {100, 50}}, filled), {50, 25}, true},
      {"outside a filled ellipse's curve",
       mark(Tool::Ellipse, {{0, 0}, {100, 50}}, filled),
       {5, 5},
       false},
      {"on a stroke's bend", mark(Tool::Pen, {{0, 0}, {50, 0}, {50, 50}}), {51, 25}, true},
      {"inside a redaction", mark(Tool::Redact, {{0, 0}, {40, 40}}), {20, 20}, true},
      {"on a counter", mark(Tool::Counter, {{100, 100}}), {110, 105}, true},
      {"off a counter", mark(Tool::Counter, {{100, 100}}), {130, 100}, false},
  };
  // The tolerance is 2 throughout. The thick line's hit lies 2 from its axis and its miss 10. The
  // point (5, 5) is inside the ellipse's box but outside its curve: (45/50)² + (20/25)² = 0.81 +
  // 0.64 = 1.45, more than 1.
  for (const auto& c : cases) EXPECT_EQ(Hits(c.mark, c.at, 2), c.hit) << c.what;
}

TEST(Marks, ResizingKeepsTheOppositeCorner) {
  const Mark box = mark(Tool::Rectangle, {{10, 10}, {50, 30}});
  const auto handle = HandleAt(box, {50, 30}, 3);
  ASSERT_TRUE(handle);
  // The grabbed corner goes to the pointer, from (50, 30) to (90, 70), while (10, 10) must stay.
  EXPECT_EQ(Resized(box, *handle, {90, 70}).points, (std::vector<PointF>{{10, 10}, {90, 70}}));

  // A stroke scales into the new frame.
  const Mark stroke = mark(Tool::Pen, {{0, 0}, {10, 20}, {20, 10}});
  // The stroke's frame is 20 by 20 and grows to 40 by 40 from its fixed top-left corner, so each
  // coordinate doubles: (10, 20) becomes (20, 40) although no point of the stroke lies on the
  // dragged corner.
  const Mark scaled = Resized(stroke, {.right = true, .bottom = true}, {40, 40});
  EXPECT_EQ(scaled.points, (std::vector<PointF>{{0, 0}, {20, 40}, {40, 20}}));

  EXPECT_FALSE(HandleAt(mark(Tool::Counter, {{5, 5}}), {5, 5}, 3)) << "counters only move";
}

TEST(Marks, CountersRenumberWhenOneIsRemoved) {
  Editor editor(noisePicture(200, 100), {});
  editor.SetTool(Tool::Counter);
  for (double x : {20.0, 80.0, 140.0}) {
    editor.Press({x, 50}, 2);
    editor.Release({x, 50});
  }
  const auto numbers = [&] {
    std::vector<int> n;
    for (const Mark& m : editor.GetAnnotation().GetMarks()) n.push_back(m.number);
    return n;
  };
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3}));
  // The tool must change first: with the counter tool still active, the next press and release
  // would place a counter instead of selecting the one at (80, 50).
  editor.SetTool(Tool::Select);
  editor.Press({80, 50}, 2);
  editor.Release({80, 50});
  editor.DeleteSelected();
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2}));
  // The numbers alone would look the same whichever counter had gone. The position shows that the
  // middle one was removed and that the former third, at x = 140, is now second.
  EXPECT_EQ(editor.GetAnnotation().GetMarks()[1].points[0], (PointF{140, 50}));
}

// Two regions of one average colour, a line of text and the same pixels in
// another order, redact to the same pixels in every look.
TEST(Redaction, KeepsNothingOfTheRegionButItsAverage) {
  constexpr int kW = 160, kH = 40;
  QImage image(2 * kW + 20, kH, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  QImage text(kW, kH, QImage::Format_RGB32);
  text.fill(Qt::white);
  {
    QPainter painter(&text);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(24);
    painter.setFont(font);
    painter.drawText(text.rect(), Qt::AlignCenter, QStringLiteral("hunter2 secret"));
  }
  std::vector<QRgb> pixels;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pixels.push_back(text.pixel(x, y));
  // Shuffling keeps every pixel value and changes only its place, so both regions have exactly the
  // same average while only one is readable.
  std::shuffle(pixels.begin(), pixels.end(), std::mt19937(3));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      image.setPixel(x, y, text.pixel(x, y));
      // The second region starts at x = 180, after the text's 160 columns and a gap of 20 that
      // keeps the two apart.
      image.setPixel(kW + 20 + x, y, pixels[size_t(y) * kW + x]);
    }
  const Picture base = makePicture(image);
  const PixelRect left{0, 0, kW, kH}, right{kW + 20, 0, kW, kH};

  for (const RedactionLook look :
       {RedactionLook::Solid, RedactionLook::Mosaic, RedactionLook::Blur}) {
    Annotation annotation(base);
    Style style;
    style.look = look;
    Mark first = mark(Tool::Redact, {{0, 0}, {kW, kH}}, style);
    first.seed = 42;
    // Making the second mark from the first gives both the same seed. Mosaic and blur patterns
    // depend on it, so different seeds would make the areas differ even with equal averages.
    Mark second = Moved(first, kW + 20, 0);
    annotation.SetMarks({first, second});
    const Picture saved = annotation.Flattened();
    EXPECT_EQ(area(saved, left), area(saved, right)) << static_cast<int>(look);
    EXPECT_NE(area(saved, left), area(base, left)) << static_cast<int>(look);
  }
}

TEST(Redaction, MosaicAndBlurVaryAroundTheAverage) {
  for (const RedactionLook look : {RedactionLook::Mosaic, RedactionLook::Blur}) {
    const auto pixels = RedactionPixels(look, 96, 48, 0x806040, 0, 9);
    double red = 0;
    // The shift binds tighter than the mask, so this takes bits 16 to 23, the red channel:
    // 0x806040 gives 0x80, or 128. The mean may then lie between 118 and 138.
    for (uint32_t p : pixels) red += p >> 16 & 0xFF;
    EXPECT_NEAR(red / static_cast<double>(pixels.size()), 0x80, 10);
    EXPECT_GT(
        std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != pixels[0]; }), 0)
        << "a pattern, not a flat box";
    EXPECT_NE(pixels, RedactionPixels(look, 96, 48, 0x806040, 0, 10)) << "the seed counts";
  }
}

// A stroke drawn move by move, each redrawing only around its new segment,
// gives the pixels of the whole stroke drawn at once.
TEST(Annotation, StrokeDrawnPieceByPieceMatchesTheWhole) {
  const Picture base = noisePicture(400, 300);
  Editor editor(base, {});
  editor.SetTool(Tool::Pen);
  std::vector<PointF> points;
  // The 61 points run from x = 20 to x = 380, with y between 70 and 230, so the whole curve stays
  // within the 400 by 300 picture and bends both ways.
  for (int i = 0; i <= 60; ++i) points.push_back({20 + i * 6.0, 150 + 80 * std::sin(i / 8.0)});
  editor.Press(points[0], 2);
  for (size_t i = 1; i < points.size(); ++i) editor.Drag(points[i]);
  editor.Release(points.back());

  Annotation whole(base);
  // mark() uses a default Style, so the comparison also relies on the editor starting with that
  // same style.
  whole.SetMarks({mark(Tool::Pen, points)});
  EXPECT_LE(
      largestDifference(pixelsOf(editor.GetAnnotation().Flattened()), pixelsOf(whole.Flattened())),
      8)
      << "only anti-aliased edges may differ";
}

TEST(Editor, EditsUndoToTheExactPictureAndRedoAgain) {
  const Picture base = noisePicture(300, 200);
  std::vector<std::pair<Marks, Marks>> history;
  // The callback stores copies of the marks before and after each edit, which makes history the
  // undo list. It is declared before the editor because the callback holds a reference to it.
  Editor editor(base, {.edited = [&](const Marks& before, const Marks& after) {
                  history.emplace_back(before, after);
                }});
  editor.SetTool(Tool::Rectangle);
  editor.Press({20, 20}, 2);
  editor.Release({120, 90});  // the last move comes with the release
  editor.SetTool(Tool::Select);
  editor.Press({120, 50}, 2);  // on the box's edge
  editor.Drag({140, 70});
  // The move is measured from the press: (150, 80) less (120, 50) is (30, 30), which takes the
  // corner from (20, 20) to (50, 50). Adding the earlier drag's (20, 20) on top would wrongly give
  // (70, 70).
  editor.Release({150, 80});
  // The box is still selected after the move, so the new colour applies to it and makes the third
  // history entry.
  editor.ChangeStyle([](Style& s) { s.colour = 0x2040E0; });
  const Picture done = editor.GetAnnotation().Flattened();
  // copy() gives the image its own pixels. A plain assignment would share them with the picture,
  // and the last check could then compare a buffer with itself.
  const QImage doneImage = pixelsOf(done).copy();
  // Each finished gesture counts once, and the drag in between adds no entry. The assertion stops
  // the test here if the count is wrong, since history[1] is read next.
  ASSERT_EQ(history.size(), 3u) << "draw, move, recolour";
  EXPECT_EQ(history[1].second[0].points[0], (PointF{50, 50}));

  // Undo restores the earlier state of each entry from last to first; redo restores the later
  // states in forward order. Both loops need Restore not to call the edited callback, because
  // growing history would invalidate their iterators.
  for (auto step = history.rbegin(); step != history.rend(); ++step) editor.Restore(step->first);
  EXPECT_EQ(pixelsOf(editor.GetAnnotation().Flattened()), pixelsOf(base));
  for (const auto& step : history) editor.Restore(step.second);
  EXPECT_EQ(pixelsOf(editor.GetAnnotation().Flattened()), doneImage);
  EXPECT_EQ(pixelsOf(done), doneImage) << "a flattened picture never changes afterwards";
}

TEST(Editor, AClickDrawsNoEmptyShape) {
  Editor editor(noisePicture(100, 100), {});
  for (const Tool tool : {Tool::Line, Tool::Arrow, Tool::Rectangle, Tool::Ellipse, Tool::Redact}) {
    editor.SetTool(tool);
    editor.Press({50, 50}, 2);
    editor.Release({50, 50});
  }
  // Checked once after all five tools, so a single mark left by one of them fails the test, though
  // the message does not say which.
  EXPECT_TRUE(editor.GetAnnotation().GetMarks().empty());
  editor.SetTool(Tool::Pen);
  editor.Press({50, 50}, 2);
  editor.Release({50, 50});
  EXPECT_EQ(editor.GetAnnotation().GetMarks().size(), 1u) << "the pen leaves a dot";
}

}  // namespace
