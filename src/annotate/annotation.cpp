/*
 * Draws a list of marks over a base picture and keeps the result current at little cost. A new
 * list is compared with the old one position by position, the old and new extents of whatever
 * differs are joined into one area, and the marks reaching that area are drawn again in list
 * order. A growing stroke takes a shorter path that skips the comparison. Both paths update marks_
 * before calling redraw(), which reads it. The pixels of redactions are kept in a map between
 * redraws.
 */
#include "annotate/annotation.h"

#include <algorithm>
#include <cmath>

#include "annotate/redaction.h"

namespace annotate {
namespace {
using platform::SketchPainter;
using platform::Stroke;

// Weighs the channels into a brightness of at most 255000, with the border at 160000: yellow
// 0xFFFF00 gives 225930 and counts as light, red 0xFF0000 gives 76245 and does not.
bool isLight(Rgb c) {
  return (c >> 16 & 0xFF) * 299 + (c >> 8 & 0xFF) * 587 + (c & 0xFF) * 114 > 160 * 1000;
}

// Only the runs of a long stroke that reach the area are drawn: a pen stroke
// across the whole picture costs each pointer move its last segment alone.
void drawStrokeWithin(SketchPainter& painter, const std::vector<PointF>& points,
                      const Stroke& stroke, const PixelRect& area) {
  const double reach = stroke.width / 2 + 2;
  const auto nearArea = [&](PointF a, PointF b) {
    return std::max(a.x, b.x) + reach >= area.left && std::min(a.x, b.x) - reach <= area.Right() &&
           std::max(a.y, b.y) + reach >= area.top && std::min(a.y, b.y) - reach <= area.Bottom();
  };
  if (points.size() == 1) {
    painter.Polyline(points, stroke);
    return;
  }
  // first is where the current run of near segments starts; the pass with i equal to the size ends
  // a run still open at the last point. With five points and only segments 1-2 and 2-3 near, i = 4
  // draws points 1 to 3 as one polyline.
  size_t first = 0;
  for (size_t i = 1; i <= points.size(); ++i) {
    const bool near = i < points.size() && nearArea(points[i - 1], points[i]);
    if (near) continue;
    if (i - 1 > first) painter.Polyline(std::span(points).subspan(first, i - first), stroke);
    first = i;
  }
}
}  // namespace

Annotation::Annotation(platform::Picture base) : sketch_(std::move(base)) {}

PixelRect Annotation::SetMarks(Marks marks) {
  // Numbering comes before the comparison, which then sees the counters as they will be drawn.
  Renumber(marks);
  PixelRect changed;
  const size_t count = std::max(marks.size(), marks_.size());
  for (size_t i = 0; i < count; ++i) {
    const bool same = i < marks.size() && i < marks_.size() && marks[i] == marks_[i];
    if (same) continue;
    // The old extent is needed to clear the mark from where it was, the new one to show it.
    // Removing a mark moves the later ones down a position, so they are compared with other marks
    // and usually redrawn too.
    if (i < marks_.size()) changed = changed.United(Extent(marks_[i]));
    if (i < marks.size()) changed = changed.United(Extent(marks[i]));
  }
  marks_ = std::move(marks);
  // Only the redactions still placed keep their pixels.
  std::map<RedactionKey, std::vector<uint32_t>> kept;
  for (const Mark& mark : marks_) {
    if (mark.tool != Tool::Redact) continue;
    const PixelRect a = RedactedArea(mark);
    const RedactionKey key{a.left,   a.top, a.width, a.height, mark.style.look, mark.style.colour,
                           mark.seed};
    // extract moves the entry without copying its pixels. A second redaction with the same key
    // finds nothing left here and needs nothing, as both share the entry in kept.
    if (auto found = redactions_.find(key); found != redactions_.end())
      kept.insert(redactions_.extract(found));
  }
  redactions_ = std::move(kept);
  redraw(changed);
  return changed;
}

PixelRect Annotation::ExtendStroke(PointF to) {
  if (marks_.empty()) return {};
  Mark& stroke = marks_.back();
  // A copy, not a reference: push_back may move the points to other memory.
  const PointF from = stroke.points.back();
  stroke.points.push_back(to);
  // The new part is measured as a mark of its own: a pen of width 4 going from (10, 10) to (20,
  // 10) redraws x 6 to 24 and y 6 to 14.
  Mark segment = stroke;
  segment.points = {from, to};
  const PixelRect changed = Extent(segment);
  redraw(changed);
  return changed;
}

void Annotation::redraw(const PixelRect& area) {
  if (area.Empty()) return;
  sketch_.Redraw(area, [&](SketchPainter& painter) {
    for (const Mark& mark : marks_)
      if (!Extent(mark).Intersected(area).Empty()) draw(mark, painter, area);
  });
}

// The reference stays valid while other entries are added, but not past a SetMarks that drops this
// one.
const std::vector<uint32_t>& Annotation::redactionPixels(const Mark& mark) {
  const PixelRect a = RedactedArea(mark);
  const RedactionKey key{a.left,   a.top, a.width, a.height, mark.style.look, mark.style.colour,
                         mark.seed};
  auto found = redactions_.find(key);
  if (found == redactions_.end()) {
    const Rgb average = sketch_.AverageColour(a);
    found = redactions_
                .emplace(key, RedactionPixels(mark.style.look, a.width, a.height, average,
                                              mark.style.colour, mark.seed))
                .first;
  }
  return found->second;
}

void Annotation::draw(const Mark& mark, SketchPainter& painter, const PixelRect& area) {
  const Style& style = mark.style;
  const Stroke stroke{style.colour, style.width};
  const std::optional<Rgb> fill =
      style.filled ? std::optional<Rgb>(style.colour) : std::optional<Rgb>();
  switch (mark.tool) {
    case Tool::Line:
      painter.Polyline(mark.points, stroke);
      break;
    // The shaft stops inside the head, so its blunt end does not show beyond the tip.
    case Tool::Arrow: {
      const ArrowHead head = HeadOf(mark);
      const PointF shaft[] = {mark.points.front(), head.lineEnd};
      painter.Polyline(shaft, stroke);
      const PointF corners[] = {head.tip, head.left, head.right};
      painter.Polygon(corners, style.colour);
      break;
    }
    case Tool::Rectangle:
      painter.Rectangle(mark.points.front(), mark.points.back(),
                        style.filled ? std::nullopt : std::optional<Stroke>(stroke), fill);
      break;
    case Tool::Ellipse:
      painter.Ellipse(mark.points.front(), mark.points.back(),
                      style.filled ? std::nullopt : std::optional<Stroke>(stroke), fill);
      break;
    case Tool::Pen:
      drawStrokeWithin(painter, mark.points, stroke, area);
      break;
    case Tool::Highlighter:
      // Its colour multiplies what lies below, so that text stays legible.
      painter.Polyline(mark.points, {style.colour, DrawnWidth(mark)}, platform::Blend::Multiply);
      break;
    case Tool::Text:
      painter.Text(mark.points.front(), mark.text,
                   {style.fontSize, style.colour,
                    style.textBox ? std::optional<Rgb>(isLight(style.colour) ? 0x000000 : 0xFFFFFF)
                                  : std::nullopt});
      break;
    case Tool::Counter:
      painter.Disc(mark.points.front(), CounterRadius(style), style.colour,
                   QString::number(mark.number), isLight(style.colour) ? 0x000000 : 0xFFFFFF);
      break;
    case Tool::Redact: {
      const PixelRect a = RedactedArea(mark);
      if (!a.Empty()) painter.Pixels(a, redactionPixels(mark));
      break;
    }
    case Tool::Select:
      break;
  }
}

}  // namespace annotate
