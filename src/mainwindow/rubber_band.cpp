#include "mainwindow/rubber_band.h"

#include <cmath>

#include "platform/core/conversions.h"
#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"

using namespace platform;

namespace RubberBand {
namespace {

// A whole-number subtraction of 32-bit values; raises 6 when it leaves the range.
int32_t difference(int32_t a, int32_t b) { return CLng(static_cast<double>(a) - b); }

// The smallest (or largest) of four values into a bound: each comparison
// is between the value with its fraction and the whole bound so far, and a
// value that wins is taken to the nearest integer.
template <class Better>
void bound(int32_t& result, const double (&values)[4], Better better) {
  resumeNext([&] { result = CLng(values[0]); });
  for (int i = 1; i < 4; ++i)
    resumeNext([&] {
      if (better(values[i], static_cast<double>(result))) result = CLng(values[i]);
    });
}

}  // namespace

void Press(const Lines& lines, float x, float y, int16_t& startX, int16_t& startY) {
  for (Line* line : {&lines.Line1, &lines.Line2, &lines.Line3, &lines.Line4})
    line->SetEnds(x, y, x, y);
  for (Line* line : {&lines.Line1, &lines.Line2, &lines.Line3, &lines.Line4})
    line->SetVisible(true);
  startX = CInt(x);
  startY = CInt(y);
}

void Drag(const Lines& lines, int16_t startX, int16_t startY, float x, float y) {
  lines.Line1.SetEnds(startX, startY, x, startY);
  lines.Line2.SetEnds(startX, startY, startX, y);
  lines.Line3.SetEnds(x, startY, x, y);
  lines.Line4.SetEnds(startX, y, x, y);
}

SelectionBounds ComputeSelectionBounds(const Line& Line1, const Line& Line2) {
  SelectionBounds b;
  const double xs[4] = {Line1.X1(), Line1.X2(), Line2.X1(), Line2.X2()};
  const double ys[4] = {Line1.Y1(), Line1.Y2(), Line2.Y1(), Line2.Y2()};
  const auto less = [](double value, double held) { return value < held; };
  const auto greater = [](double value, double held) { return value > held; };
  bound(b.left, xs, less);
  bound(b.top, ys, less);
  bound(b.right, xs, greater);
  bound(b.bottom, ys, greater);
  resumeNext([&] {
    if (b.left == b.right) b.right = CLng(b.right + 1.0);
  });
  resumeNext([&] {
    if (b.top == b.bottom) b.bottom = CLng(b.bottom + 1.0);
  });
  return b;
}

void CutOut(PictureBox& picRectangle, const Picture& source, const SelectionBounds& bounds,
            const Line& Line1, const Line& Line2, double fx, double fy) {
  resumeNext([&] { picRectangle.SetPicture(LoadPicture()); });
  resumeNext([&] { picRectangle.Cls(); });
  resumeNext([] { DoEvents(); });
  // Sized from the line extents: a click without movement gives an empty box.
  resumeNext([&] { picRectangle.SetWidth(std::fabs(Line1.X2() - Line1.X1()) * fx); });
  resumeNext([&] { picRectangle.SetHeight(std::fabs(Line2.Y2() - Line2.Y1()) * fy); });
  resumeNext([&] {
    const int32_t w = difference(bounds.right, bounds.left);
    const int32_t h = difference(bounds.bottom, bounds.top);
    picRectangle.PaintPicture(source, 0, 0, w, h, bounds.left, bounds.top, w, h);
  });
  resumeNext([] { DoEvents(); });
}

}  // namespace RubberBand
