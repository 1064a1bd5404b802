#pragma once
// The rubber band of four dotted lines that outlines a dragged rectangle, the
// rectangle it selects, and the cut-out of that rectangle into a scratch box.
// Shared by the capture overlay and the crop.

#include <cstdint>

#include "platform/imaging/picture.h"
#include "platform/runtime/controls.h"

namespace RubberBand {

struct Lines {
  platform::Line& Line1;  // along the press row
  platform::Line& Line2;  // along the press column
  platform::Line& Line3;  // along the pointer column
  platform::Line& Line4;  // along the pointer row
};

// All four lines to the press point and shown, then the press point kept in
// 16 bits, each coordinate to the nearest integer (a tie to the even one);
// one beyond 32767 raises 6.
void Press(const Lines& lines, float x, float y, int16_t& startX, int16_t& startY);
// The lines outline the rectangle from the press point to the pointer.
void Drag(const Lines& lines, int16_t startX, int16_t startY, float x, float y);

// Pixels left <= x < right, top <= y < bottom.
struct SelectionBounds {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The rectangle that Line1 and Line2 show, at least one pixel each way. Used
// by release handlers, which go on past failures: a failing step is skipped.
SelectionBounds ComputeSelectionBounds(const platform::Line& Line1, const platform::Line& Line2);

// Copies the bounds' area of the source into picRectangle, which is sized
// from the line extents times (fx, fy), its container's units per pixel. A
// failing step is skipped, as for ComputeSelectionBounds.
void CutOut(platform::PictureBox& picRectangle, const platform::Picture& source,
            const SelectionBounds& bounds, const platform::Line& Line1, const platform::Line& Line2,
            double fx, double fy);

}  // namespace RubberBand
