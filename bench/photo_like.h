#pragma once
// The benchmarks' stand-in for a screen full of photographs: smooth shading
// with edges and grain, so that encoders and transfers work as they do on
// real content rather than on flat colour.

#include <QImage>

namespace bench {

// A 32-bit RGB image; the same size always gives the same pixels.
QImage photoLikeImage(int width, int height);

}  // namespace bench
