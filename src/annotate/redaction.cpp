/*
 * Turns a look, a size, two colours and a seed into the opaque pixels of one redaction.
 * RedactionPixels cuts the area into cells with cellSize, takes one random shade per cell (Mosaic)
 * or per cell corner (Blur) from shade, and lets shaded add it to the average. No state is kept
 * between calls and the seed is the only source of chance, so the same arguments give the same
 * pixels again.
 */
#include "annotate/redaction.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace annotate {
namespace {
uint64_t mixed(uint64_t x) {  // splitmix64's finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A shade between -amplitude and +amplitude for one cell of the pattern.
double shade(uint64_t seed, int column, int row, double amplitude) {
  // The column fills the upper 32 bits and the row the lower, so no two cells share an input: (1,
  // 0) packs to 0x100000000, (0, 1) to 1. Mixing before and after the seed joins in keeps
  // neighbouring cells from getting related shades.
  const uint64_t h = mixed(seed ^ mixed(uint64_t(uint32_t(column)) << 32 | uint32_t(row)));
  // The top 53 bits are what a double holds exactly. Divided by 2^53 they lie in [0, 1), then in
  // [-1, 1), so -amplitude can occur and +amplitude itself cannot.
  return (static_cast<double>(h >> 11) / static_cast<double>(1ull << 53) * 2 - 1) * amplitude;
}

// One offset serves all three channels, so a cell turns lighter or darker. The clamp keeps a
// channel from spilling into its neighbour: 250 + 28 = 278 becomes 255.
uint32_t shaded(Rgb average, double by) {
  const auto channel = [by](Rgb c) {
    return static_cast<uint32_t>(std::clamp(std::lround(static_cast<double>(c) + by), 0L, 255L));
  };
  return 0xFF000000u | channel(average >> 16 & 0xFF) << 16 | channel(average >> 8 & 0xFF) << 8 |
         channel(average & 0xFF);
}

// The cells follow the area's size, never its content.
int cellSize(int width, int height, int smallest, int divisor) {
  // For 300 × 120, Mosaic gets 120 / 6 = 20 and Blur 120 / 3 = 40, cut to 32. The lower bound also
  // keeps the cell from being 0, which the callers divide by.
  return std::clamp(std::min(width, height) / divisor, smallest, 32);
}

constexpr double kAmplitude = 28;  // levels of 255 that a cell strays from the average

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with a flat slope at both ends, so the blend shows no crease
// where two cells meet.
double smooth(double t) { return t * t * (3 - 2 * t); }
}  // namespace

std::vector<uint32_t> RedactionPixels(RedactionLook look, int width, int height, Rgb average,
                                      Rgb colour, uint64_t seed) {
  if (width <= 0 || height <= 0) return {};
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  switch (look) {
    case RedactionLook::Solid:
      std::fill(pixels.begin(), pixels.end(), 0xFF000000u | colour);
      break;
    case RedactionLook::Mosaic: {
      const int cell = cellSize(width, height, 6, 6);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          pixels[size_t(y) * width + x] =
              shaded(average, shade(seed, x / cell, y / cell, kAmplitude));
      break;
    }
    case RedactionLook::Blur: {
      // Random shades at the corners of large cells, blended smoothly between them.
      const int cell = cellSize(width, height, 12, 3);
      // One more for a partial last cell and one for the corner beyond it. With 100 × 40 the cell
      // is 13 and columns is 9: x = 99 lies in column 7 and reads corner 8, the last.
      const int columns = width / cell + 2, rows = height / cell + 2;
      std::vector<double> corners(size_t(columns) * size_t(rows));
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
          corners[size_t(r) * columns + c] = shade(seed, c, r, kAmplitude);
      const auto corner = [&](int c, int r) { return corners[size_t(r) * columns + c]; };
      for (int y = 0; y < height; ++y) {
        const int row = y / cell;
        const double ty = smooth(static_cast<double>(y % cell) / cell);
        for (int x = 0; x < width; ++x) {
          const int column = x / cell;
          const double tx = smooth(static_cast<double>(x % cell) / cell);
          const double top = std::lerp(corner(column, row), corner(column + 1, row), tx);
          const double bottom = std::lerp(corner(column, row + 1), corner(column + 1, row + 1), tx);
          pixels[size_t(y) * width + x] = shaded(average, std::lerp(top, bottom, ty));
        }
      }
      break;
    }
  }
  return pixels;
}

uint64_t NewRedactionSeed() {
  // The device gives 32 bits a call, so two draws fill the seed.
  std::random_device device;
  return uint64_t(device()) << 32 | device();
}

}  // namespace annotate
