#pragma once
// Platform-internal view of a sketch: what a picture box shows of it.

#include <QImage>

#include "platform/imaging/sketch.h"

namespace platform {

struct Sketch::Data {
  Picture base;
  QImage pixels;  // the base with everything drawn so far
};

}  // namespace platform
