#pragma once
// The marks a user puts on a picture before sharing it: their kinds, looks
// and geometry in picture pixels. Marks are values: an edit makes new ones,
// so that every state of a picture's marks can be kept for undo.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/imaging/sketch.h"

namespace annotate {

using platform::PixelRect;
using platform::PointF;
using platform::Rgb;

enum class Tool {
  Select,
  Arrow,
  Line,
  Rectangle,
  Ellipse,
  Pen,
  Highlighter,
  Text,
  Counter,
  Redact
};

// Redaction keeps nothing of the region but its average colour: Solid covers
// it in the mark's colour, Mosaic and Blur vary the average by a random seed.
enum class RedactionLook { Solid, Mosaic, Blur };

struct Style {
  Rgb colour = 0xE02020;
  double width = 4;      // pixels
  bool filled = false;   // rectangles and ellipses
  double fontSize = 24;  // pixels: texts and counters
  bool textBox = false;  // a box behind texts
  RedactionLook look = RedactionLook::Mosaic;
  bool operator==(const Style&) const = default;
};

struct Mark {
  Tool tool = Tool::Line;
  // Arrow and line: from, to. Rectangle, ellipse and redaction: two corners.
  // Pen and highlighter: the stroke. Text (top-left) and counter (centre): one.
  std::vector<PointF> points = {};
  Style style;
  QString text = {};  // texts
  int number = 0;     // counters: their place among the counters, from 1
  uint64_t seed = 0;  // redactions
  bool operator==(const Mark&) const = default;
};

using Marks = std::vector<Mark>;

// The width a stroke is drawn with: a highlighter's is four times the style's.
double DrawnWidth(const Mark& mark);

// A counter's circle grows with its font.
double CounterRadius(const Style& style);

// An arrow's head: a triangle at the tip, the line ending inside it.
struct ArrowHead {
  PointF tip, left, right, lineEnd;
};
ArrowHead HeadOf(const Mark& arrow);

// Counters take the numbers 1, 2, 3… in the order they were placed.
void Renumber(Marks& marks);

// Every pixel the mark may change, anti-aliased edges included.
PixelRect Extent(const Mark& mark);
// The whole pixels a redaction covers.
PixelRect RedactedArea(const Mark& mark);
// The rectangle shown around a selected mark.
PixelRect Frame(const Mark& mark);

// Whether the point lies on the mark, `tolerance` pixels either side of its lines.
bool Hits(const Mark& mark, PointF at, double tolerance);
// The topmost mark hit, if any.
std::optional<size_t> MarkAt(const Marks& marks, PointF at, double tolerance);

Mark Moved(const Mark& mark, double dx, double dy);

// A handle drags one corner of a mark's frame (the ends of a line or an
// arrow). Texts and counters have none: they move.
struct Handle {
  bool right = false, bottom = false;
  bool operator==(const Handle&) const = default;
};
std::optional<Handle> HandleAt(const Mark& mark, PointF at, double tolerance);
Mark Resized(const Mark& mark, Handle handle, PointF to);

// Whether a mark just drawn shows anything: a click places a text, a counter
// or a dot of the pen, but no empty line or box.
bool IsVisible(const Mark& mark);

}  // namespace annotate
