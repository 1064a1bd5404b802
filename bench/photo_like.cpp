/*
 * Computes a repeatable test image by adding pseudo-random grain and stepped bands to smooth sine
 * shading.
 */
#include "photo_like.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bench {

QImage photoLikeImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  uint32_t state = 2024;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so grain runs from -8 to 7.
      const int grain = int(state >> 28) - 8;
      const double fx = double(x) / width, fy = double(y) / height;
      // Steps of 0, 30 or 60, added to red and taken from blue.
      const int band = ((x / 97) + (y / 61)) % 3 * 30;  // edges
      const int r = int(128 + 100 * std::sin(fx * 7 + fy * 3)) + grain + band;
      const int g = int(128 + 90 * std::cos(fx * 5 - fy * 4)) + grain;
      const int b = int(120 + 80 * std::sin(fy * 9)) + grain - band;
      row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return image;
}

}  // namespace bench
