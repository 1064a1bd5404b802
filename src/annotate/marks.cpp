/*
 * Holds the geometry of marks: where they are drawn, which one a point touches, and how their
 * points change when moved or resized. Nothing is stored here; apart from Renumber, which works in
 * place, the functions leave their input alone and return new values. Most start from the box
 * around a mark's points, while texts and counters have one point and take their size from the
 * font. Extent covers the pixels drawing may touch, Frame only the shape itself, and Hits adds the
 * pointer's tolerance.
 */
#include "annotate/marks.h"

#include <algorithm>
#include <cmath>

namespace annotate {
namespace {
constexpr double kEdge = 2;  // pixels beyond a shape that anti-aliasing may touch

struct Box {
  double left, top, right, bottom;
};

// Needs at least one point. Sorts the corners whichever way the shape was drawn: (30, 5) and (10,
// 20) give left 10, top 5, right 30, bottom 20.
Box boxOf(const std::vector<PointF>& points) {
  Box box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const PointF& p : points) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

// A negative amount shrinks the box, even inside out: 0 to 6 shrunk by 4 runs from 4 to 2, and
// inside() then holds for no point.
Box grown(Box box, double by) {
  return {box.left - by, box.top - by, box.right + by, box.bottom + by};
}

PixelRect pixelsOf(const Box& box) {
  return platform::PixelsCovering(box.left, box.top, box.right, box.bottom);
}

bool inside(const Box& box, PointF p) {
  return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

double distanceToSegment(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  // t is how far along the segment the nearest point lies, clamped to its ends. From (0, 0) to
  // (10, 0), the point (5, 3) gives 0.5 and distance 3, while (14, 3) gives 1.4, clamped to 1, and
  // distance 5. A segment of no length is measured as its single point.
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double distanceToPolyline(PointF p, const std::vector<PointF>& points) {
  // Starting from the first point gives a stroke of a single point a distance too.
  double best = std::hypot(p.x - points[0].x, p.y - points[0].y);
  for (size_t i = 1; i < points.size(); ++i)
    best = std::min(best, distanceToSegment(p, points[i - 1], points[i]));
  return best;
}

bool isBoxShaped(Tool tool) {
  return tool == Tool::Rectangle || tool == Tool::Ellipse || tool == Tool::Redact;
}

// The area of a text or a counter, whose size follows the font.
Box placedBox(const Mark& mark) {
  // The point is a counter's centre but a text's top left corner.
  const PointF at = mark.points[0];
  if (mark.tool == Tool::Counter) {
    const double r = CounterRadius(mark.style);
    return {at.x - r, at.y - r, at.x + r, at.y + r};
  }
  const platform::TextExtent extent = platform::MeasureText(mark.text, mark.style.fontSize);
  return {at.x, at.y, at.x + extent.width, at.y + extent.height};
}

Box outline(const Mark& mark) {
  if (mark.tool == Tool::Text || mark.tool == Tool::Counter) return placedBox(mark);
  return boxOf(mark.points);
}
}  // namespace

double DrawnWidth(const Mark& mark) {
  return mark.tool == Tool::Highlighter ? mark.style.width * 4 : mark.style.width;
}

// Font size 12 gives 9; size 10 would give 7.5 and is raised to 8.
double CounterRadius(const Style& style) { return std::max(8.0, style.fontSize * 0.75); }

ArrowHead HeadOf(const Mark& arrow) {
  const PointF from = arrow.points[0], to = arrow.points.back();
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  // The head is never longer than the arrow. Width 3 from (0, 0) to (100, 0) gives size 12: the
  // base is at x 88, its corners at y 6 and -6, and the shaft ends at x 90.4, within the head.
  // With no length the direction defaults to the right and all points fall together.
  const double size = std::min(std::max(10.0, arrow.style.width * 4), length);
  const double ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
  const PointF base{to.x - ux * size, to.y - uy * size};
  const double half = size / 2;
  return {to,
          {base.x - uy * half, base.y + ux * half},
          {base.x + uy * half, base.y - ux * half},
          {to.x - ux * size * 0.8, to.y - uy * size * 0.8}};
}

void Renumber(Marks& marks) {
  int next = 1;
  for (Mark& mark : marks)
    if (mark.tool == Tool::Counter) mark.number = next++;
}

PixelRect RedactedArea(const Mark& mark) {
  const Box box = boxOf(mark.points);
  // The edges are rounded, not the width: 10.4 to 20.6 becomes 10 to 21, 11 pixels wide, though
  // the width of 10.2 alone would round to 10. A very thin area can round to no pixels.
  const int left = static_cast<int>(std::lround(box.left));
  const int top = static_cast<int>(std::lround(box.top));
  return {left, top, static_cast<int>(std::lround(box.right)) - left,
          static_cast<int>(std::lround(box.bottom)) - top};
}

// Must cover every pixel that drawing the mark touches, or remains of it would stay behind once it
// moves. Redactions need no margin, being made of whole pixels.
PixelRect Extent(const Mark& mark) {
  switch (mark.tool) {
    case Tool::Redact:
      return RedactedArea(mark);
    case Tool::Text:
    case Tool::Counter:
      return pixelsOf(grown(placedBox(mark), kEdge));
    case Tool::Arrow: {
      // The head reaches at most its own size beside the line.
      const double head = std::max(10.0, mark.style.width * 4);
      return pixelsOf(grown(boxOf(mark.points), head + mark.style.width + kEdge));
    }
    default:
      return pixelsOf(grown(boxOf(mark.points), DrawnWidth(mark) / 2 + kEdge));
  }
}

PixelRect Frame(const Mark& mark) { return pixelsOf(outline(mark)); }

bool Hits(const Mark& mark, PointF at, double tolerance) {
  const double reach = DrawnWidth(mark) / 2 + tolerance;
  switch (mark.tool) {
    case Tool::Arrow:
    case Tool::Line:
    case Tool::Pen:
    case Tool::Highlighter:
      return distanceToPolyline(at, mark.points) <= reach;
    case Tool::Text:
    case Tool::Counter:
    case Tool::Redact:
      return inside(grown(outline(mark), tolerance), at);
    case Tool::Rectangle: {
      const Box box = outline(mark);
      if (mark.style.filled) return inside(grown(box, tolerance), at);
      // Only a band around the outline counts, so a press in the middle of an unfilled rectangle
      // reaches the marks below.
      return inside(grown(box, reach), at) && !inside(grown(box, -reach), at);
    }
    case Tool::Ellipse: {
      const Box box = outline(mark);
      const double rx = (box.right - box.left) / 2, ry = (box.bottom - box.top) / 2;
      const double cx = box.left + rx, cy = box.top + ry;
      // A flat ellipse would divide by zero below, so it is tested as the line between its points.
      if (rx <= 0 || ry <= 0) return distanceToPolyline(at, mark.points) <= reach;
      // radial is 1 on the outline, and the difference from 1 times the smaller radius
      // approximates the distance in pixels: with radii 40 and 20, a point 4 above the top gives
      // 1.2, hence 4.
      const double radial = std::hypot((at.x - cx) / rx, (at.y - cy) / ry);
      if (mark.style.filled && radial <= 1) return true;
      return std::abs(radial - 1) * std::min(rx, ry) <= reach;
    }
    case Tool::Select:
      break;
  }
  return false;
}

std::optional<size_t> MarkAt(const Marks& marks, PointF at, double tolerance) {
  // Searches from the end because later marks are drawn over earlier ones.
  for (size_t i = marks.size(); i-- > 0;)
    if (Hits(marks[i], at, tolerance)) return i;
  return std::nullopt;
}

Mark Moved(const Mark& mark, double dx, double dy) {
  Mark moved = mark;
  for (PointF& p : moved.points) p = {p.x + dx, p.y + dy};
  return moved;
}

namespace {
std::vector<Handle> handlesOf(const Mark& mark) {
  switch (mark.tool) {
    case Tool::Text:
    case Tool::Counter:
    case Tool::Select:
      return {};
    case Tool::Arrow:
    case Tool::Line:
      // For lines the two handles stand for the first and last point, wherever these lie, not for
      // corners of the box.
      return {{false, false}, {true, true}};
    default:
      return {{false, false}, {true, false}, {false, true}, {true, true}};
  }
}

PointF handlePoint(const Mark& mark, Handle handle) {
  if (mark.tool == Tool::Arrow || mark.tool == Tool::Line)
    return handle.right ? mark.points.back() : mark.points.front();
  const Box box = boxOf(mark.points);
  return {handle.right ? box.right : box.left, handle.bottom ? box.bottom : box.top};
}

// Maps a coordinate from [from0, from1] onto [to0, to1].
double rescaled(double v, double from0, double from1, double to0, double to1) {
  // A source range of no width maps everything to the fixed side, so a straight vertical stroke
  // keeps its zero width. Otherwise 15 in 10 to 20, mapped onto 10 to 40, becomes 25.
  return from1 == from0 ? to0 : to0 + (v - from0) * (to1 - to0) / (from1 - from0);
}
}  // namespace

std::optional<Handle> HandleAt(const Mark& mark, PointF at, double tolerance) {
  for (const Handle handle : handlesOf(mark)) {
    const PointF p = handlePoint(mark, handle);
    if (std::abs(p.x - at.x) <= tolerance && std::abs(p.y - at.y) <= tolerance) return handle;
  }
  return std::nullopt;
}

Mark Resized(const Mark& mark, Handle handle, PointF to) {
  Mark resized = mark;
  if (mark.tool == Tool::Arrow || mark.tool == Tool::Line) {
    (handle.right ? resized.points.back() : resized.points.front()) = to;
    return resized;
  }
  // The opposite corner stays; the points follow the dragged one.
  const Box box = boxOf(mark.points);
  const double fixedX = handle.right ? box.left : box.right;
  const double fixedY = handle.bottom ? box.top : box.bottom;
  const double movedX = handle.right ? box.right : box.left;
  const double movedY = handle.bottom ? box.bottom : box.top;
  // Dragging past the fixed corner mirrors the shape: with x from 10 to 20 and the right side
  // dragged to 0, a point at 15 lands at 5.
  for (PointF& p : resized.points)
    p = {rescaled(p.x, fixedX, movedX, fixedX, to.x), rescaled(p.y, fixedY, movedY, fixedY, to.y)};
  return resized;
}

bool IsVisible(const Mark& mark) {
  switch (mark.tool) {
    case Tool::Text:
      return !mark.text.isEmpty();
    case Tool::Counter:
    case Tool::Pen:
    case Tool::Highlighter:
      return true;
    default: {
      const Box box = boxOf(mark.points);
      // Boxes need a pixel both ways, lines only a pixel of length: 30 by 0 is dropped as a
      // rectangle but kept as a line.
      if (isBoxShaped(mark.tool)) return box.right - box.left >= 1 && box.bottom - box.top >= 1;
      return std::hypot(box.right - box.left, box.bottom - box.top) >= 1;
    }
  }
}

}  // namespace annotate
