#pragma once
// Drawing on a copy of a picture, one area at a time, at the picture's own
// resolution: what a view shows of it and what a save writes are the same
// pixels, whatever the zoom or the screen's scale. Coordinates are picture
// pixels; a pixel's centre is at (x + 0.5, y + 0.5).

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/imaging/picture.h"

namespace platform {

using Rgb = uint32_t;  // 0xRRGGBB

struct PointF {
  double x = 0, y = 0;
  bool operator==(const PointF&) const = default;
};

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  int Right() const { return left + width; }   // one past the last column
  int Bottom() const { return top + height; }  // one past the last row
  PixelRect United(const PixelRect& other) const;
  PixelRect Intersected(const PixelRect& other) const;
  bool operator==(const PixelRect&) const = default;
};

// The whole pixels that an area of fractional extent touches.
PixelRect PixelsCovering(double left, double top, double right, double bottom);

struct Stroke {
  Rgb colour = 0;
  double width = 1;  // pixels
};

// Multiply darkens what lies below by the colour, so that text under a
// highlighter stays legible.
enum class Blend { Over, Multiply };

struct TextLook {
  double pixelSize = 16;
  Rgb colour = 0;
  std::optional<Rgb> box;  // a filled box behind the text
};

// The size of a text drawn with TextLook, its box's margin included.
struct TextExtent {
  double width = 0, height = 0;
};
TextExtent MeasureText(const QString& text, double pixelSize);

// Draws within the area a Sketch repaints, clipped to it. Shapes are
// anti-aliased; Pixels are copied as they are.
class SketchPainter {
 public:
  virtual ~SketchPainter() = default;
  virtual void Polyline(std::span<const PointF> points, const Stroke& stroke,
                        Blend blend = Blend::Over) = 0;
  virtual void Polygon(std::span<const PointF> corners, Rgb fill) = 0;
  // Outline inside or on the edges of the rectangle given by two corners.
  virtual void Rectangle(PointF a, PointF b, const std::optional<Stroke>& outline,
                         std::optional<Rgb> fill) = 0;
  virtual void Ellipse(PointF a, PointF b, const std::optional<Stroke>& outline,
                       std::optional<Rgb> fill) = 0;
  // A filled circle with a text centred in it.
  virtual void Disc(PointF centre, double radius, Rgb fill, const QString& text,
                    Rgb textColour) = 0;
  virtual void Text(PointF topLeft, const QString& text, const TextLook& look) = 0;
  // `rows`: area.width × area.height opaque pixels (0xFFRRGGBB), row after row.
  virtual void Pixels(const PixelRect& area, std::span<const uint32_t> rows) = 0;
};

class Sketch {
 public:
  explicit Sketch(Picture base);  // raises 481 for the empty picture
  ~Sketch();
  Sketch(const Sketch&) = delete;
  Sketch& operator=(const Sketch&) = delete;

  const Picture& Base() const;
  int Width() const;
  int Height() const;

  // Puts the base's pixels back in `area` (clipped to the picture) and lets
  // `draw` paint over them there.
  void Redraw(const PixelRect& area, const std::function<void(SketchPainter&)>& draw);
  // The pixels as they are now. Shares them: the next Redraw copies first,
  // unless Detach has made that copy already.
  Picture Snapshot() const;
  // Makes the pixels the sketch's own, at a moment when a frame's copy is not
  // waited for: then a press after an edit draws at once.
  void Detach();
  // The mean colour of the base's pixels in `area` (clipped to the picture);
  // black for an area outside it.
  Rgb AverageColour(const PixelRect& area) const;

  struct Data;
  const Data& data() const { return *data_; }  // platform-internal

 private:
  std::unique_ptr<Data> data_;
};

// A picture of one colour, such as the ground of a toolbar picture.
Picture SolidPicture(int width, int height, Rgb colour);

}  // namespace platform
