/*
 * Repaints a picture's pixels one area at a time: Redraw puts the base back inside a rectangle,
 * then hands the caller's function a painter clipped to it. A Sketch holds the base, which is only
 * read, and a working image of the same size that takes the drawing. Shapes are not remembered, so
 * the caller has to draw again whatever meets the area. Measuring and drawing text go through the
 * same font and margin, so a measured size matches the drawn box.
 */
#include "platform/imaging/sketch.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/errors.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/imaging/detail/sketch_data.h"

namespace platform {

// An empty side is skipped, or its corner, often 0, 0, would stretch the result. {10, 10, 5, 5}
// with {20, 0, 10, 12} gives {10, 0, 20, 15}.
PixelRect PixelRect::United(const PixelRect& other) const {
  if (Empty()) return other;
  if (other.Empty()) return *this;
  const int l = std::min(left, other.left), t = std::min(top, other.top);
  return {l, t, std::max(Right(), other.Right()) - l, std::max(Bottom(), other.Bottom()) - t};
}

// Rectangles that merely share an edge have no pixel in common and give the default, empty
// rectangle, so no negative size comes out.
PixelRect PixelRect::Intersected(const PixelRect& other) const {
  const int l = std::max(left, other.left), t = std::max(top, other.top);
  const int r = std::min(Right(), other.Right()), b = std::min(Bottom(), other.Bottom());
  if (r <= l || b <= t) return {};
  return {l, t, r - l, b - t};
}

// Rounds outwards and takes the corners in either order: 2.3 to 4.1 becomes left 2, width 3. The
// minimum of 1 keeps a level line or a single point on a whole coordinate from giving an empty
// area.
PixelRect PixelsCovering(double left, double top, double right, double bottom) {
  const int l = static_cast<int>(std::floor(std::min(left, right)));
  const int t = static_cast<int>(std::floor(std::min(top, bottom)));
  const int r = static_cast<int>(std::ceil(std::max(left, right)));
  const int b = static_cast<int>(std::ceil(std::max(top, bottom)));
  return {l, t, std::max(r - l, 1), std::max(b - t, 1)};
}

namespace {
QColor colourOf(Rgb rgb) { return QColor::fromRgb(rgb | 0xFF000000u); }
QPointF pointOf(PointF p) { return {p.x, p.y}; }
QRect rectOf(const PixelRect& r) { return {r.left, r.top, r.width, r.height}; }

// Text is sized in picture pixels and drawn the same on every screen: no
// hinting and no sub-pixel colours, which follow the screen and its DPI.
QFont fontOf(double pixelSize) {
  QFont font;
  // Tried in order; the style hint guides the choice where none of them is installed.
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Noto Sans")});
  font.setStyleHint(QFont::SansSerif);
  // Qt takes whole pixel sizes above 0 only, so 16.5 becomes 17 and anything below 0.5 becomes 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::NoSubpixelAntialias);
  return font;
}

// Whole pixels, so that the margin adds no fraction to a text's extent: 16 gives 4, 18 gives 5.
double marginOf(double pixelSize) { return std::round(pixelSize / 4); }

QPen penOf(const Stroke& stroke) {
  return QPen(colourOf(stroke.colour), stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

class ImagePainter final : public SketchPainter {
 public:
  ImagePainter(QImage& image, const PixelRect& clip) : painter_(&image) {
    painter_.setClipRect(rectOf(clip));
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
  }

  void Polyline(std::span<const PointF> points, const Stroke& stroke, Blend blend) override {
    if (points.empty()) return;
    // Keeps the Multiply mode from reaching the shapes drawn after this one.
    painter_.save();
    if (blend == Blend::Multiply) painter_.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter_.setPen(penOf(stroke));
    // A path without a segment would leave no mark; the pen's round cap turns the point into a dot
    // as wide as the stroke.
    if (points.size() == 1) {
      painter_.drawPoint(pointOf(points[0]));
    } else {
      // One path is stroked as a whole, so Multiply darkens once where segments meet or cross.
      // Separate lines would show darker joints.
      QPainterPath path(pointOf(points[0]));
      for (size_t i = 1; i < points.size(); ++i) path.lineTo(pointOf(points[i]));
      painter_.drawPath(path);
    }
    painter_.restore();
  }

  void Polygon(std::span<const PointF> corners, Rgb fill) override {
    std::vector<QPointF> qt;
    for (const PointF& p : corners) qt.push_back(pointOf(p));
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(colourOf(fill));
    painter_.drawPolygon(qt.data(), static_cast<int>(qt.size()));
  }

  void Rectangle(PointF a, PointF b, const std::optional<Stroke>& outline,
                 std::optional<Rgb> fill) override {
    shape(a, b, outline, fill, [this](const QRectF& r) { painter_.drawRect(r); });
  }

  void Ellipse(PointF a, PointF b, const std::optional<Stroke>& outline,
               std::optional<Rgb> fill) override {
    shape(a, b, outline, fill, [this](const QRectF& r) { painter_.drawEllipse(r); });
  }

  void Disc(PointF centre, double radius, Rgb fill, const QString& text, Rgb textColour) override {
    const QRectF box(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(colourOf(fill));
    painter_.drawEllipse(box);
    painter_.setFont(fontOf(radius * 1.2));
    painter_.setPen(colourOf(textColour));
    painter_.drawText(box, Qt::AlignCenter, text);
  }

  void Text(PointF topLeft, const QString& text, const TextLook& look) override {
    // The box is exactly the size MeasureText reports to callers, who can therefore work out the
    // area to repaint beforehand.
    const TextExtent extent = MeasureText(text, look.pixelSize);
    const QRectF box(topLeft.x, topLeft.y, extent.width, extent.height);
    if (look.box) painter_.fillRect(box, colourOf(*look.box));
    const double margin = marginOf(look.pixelSize);
    painter_.setFont(fontOf(look.pixelSize));
    painter_.setPen(colourOf(look.colour));
    painter_.drawText(box.adjusted(margin, margin, -margin, -margin),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
  }

  void Pixels(const PixelRect& area, std::span<const uint32_t> rows) override {
    // The image below trusts the given size, so too short a span would be read past its end;
    // nothing is drawn then.
    if (area.Empty() || rows.size() < size_t(area.width) * size_t(area.height)) return;
    // Wraps the caller's memory without copying it, so the span has to stay valid until drawImage
    // returns.
    const QImage image(reinterpret_cast<const uchar*>(rows.data()), area.width, area.height,
                       area.width * 4, QImage::Format_RGB32);
    painter_.save();
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.drawImage(QPoint(area.left, area.top), image);
    painter_.restore();
  }

 private:
  template <class Draw>
  void shape(PointF a, PointF b, const std::optional<Stroke>& outline, std::optional<Rgb> fill,
             Draw draw) {
    // Normalizing lets the two corners come in any order. The pen is centred on the edge, so an
    // outline 4 wide reaches 2 pixels to each side of it.
    const QRectF r = QRectF(pointOf(a), pointOf(b)).normalized();
    painter_.setPen(outline ? QPen(colourOf(outline->colour), outline->width, Qt::SolidLine,
                                   Qt::SquareCap, Qt::MiterJoin)
                            : QPen(Qt::NoPen));
    painter_.setBrush(fill ? QBrush(colourOf(*fill)) : QBrush(Qt::NoBrush));
    draw(r);
  }

  QPainter painter_;
};

// Premultiplied alpha is the layout QPainter blends in directly; plain ARGB32 would cost a
// conversion on each blend.
QImage::Format sketchFormat(const QImage& base) {
  return base.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}
}  // namespace

TextExtent MeasureText(const QString& text, double pixelSize) {
  const QFontMetricsF metrics(fontOf(pixelSize));
  // The huge rectangle and the lack of a wrap flag mean that only line breaks in the text start a
  // new line.
  const QRectF bounds =
      metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text);
  const double margin = marginOf(pixelSize);
  return {std::ceil(bounds.width()) + 2 * margin,
          std::ceil(std::max(bounds.height(), metrics.height())) + 2 * margin};
}

Sketch::Sketch(Picture base) : data_(std::make_unique<Data>()) {
  if (!base.data()) raise(err::kInvalidPicture);
  const QImage& image = base.data()->image;
  data_->pixels = image.convertToFormat(sketchFormat(image));  // shared when already so
  data_->base = std::move(base);
}

// Defined here because the header only declares Data, and unique_ptr needs the complete type to
// delete it.
Sketch::~Sketch() = default;

const Picture& Sketch::Base() const { return data_->base; }
int Sketch::Width() const { return data_->pixels.width(); }
int Sketch::Height() const { return data_->pixels.height(); }

void Sketch::Redraw(const PixelRect& area, const std::function<void(SketchPainter&)>& draw) {
  const PixelRect clip = area.Intersected({0, 0, Width(), Height()});
  if (clip.Empty()) return;
  QImage& pixels = data_->pixels;
  {
    // This painter has to end before the next one starts, since an image takes one active painter
    // at a time; hence the inner scope.
    QPainter restore(&pixels);
    // Replaces alpha as well; blending would let earlier drawing show through where the base is
    // transparent.
    restore.setCompositionMode(QPainter::CompositionMode_Source);
    restore.drawImage(rectOf(clip), data_->base.data()->image, rectOf(clip));
  }
  if (pixels.format() == QImage::Format_RGB32) {
    // A grab may leave the unused byte 0, which blending would read as
    // transparency: a highlighter would then paint instead of multiplying.
    for (int y = clip.top; y < clip.Bottom(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
      for (int x = clip.left; x < clip.Right(); ++x) row[x] |= 0xFF000000u;
    }
  }
  ImagePainter painter(pixels, clip);
  // The painter lives only for this call, so `draw` must not keep the reference.
  draw(painter);
}

Picture Sketch::Snapshot() const { return makePicture(data_->pixels); }

// Copies only while the pixels are shared with the base or a snapshot; otherwise it does nothing.
void Sketch::Detach() { data_->pixels.detach(); }

Rgb Sketch::AverageColour(const PixelRect& area) const {
  const QImage& base = data_->base.data()->image;
  const PixelRect clip = area.Intersected({0, 0, base.width(), base.height()});
  // Also keeps the division below from meeting a count of 0.
  if (clip.Empty()) return 0;
  // Cropping first means that only the area is converted, not the whole base.
  const QImage rgb = base.copy(rectOf(clip)).convertToFormat(QImage::Format_RGB32);
  // 32 bits would overflow from about 16.8 million white pixels on.
  uint64_t r = 0, g = 0, b = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      r += qRed(row[x]);
      g += qGreen(row[x]);
      b += qBlue(row[x]);
    }
  }
  const uint64_t n = uint64_t(clip.width) * uint64_t(clip.height);
  // Adding half the count rounds to the nearest value: a sum of 7 over 4 pixels gives (7 + 2) / 4
  // = 2, not 1.
  const auto mean = [n](uint64_t sum) { return static_cast<Rgb>((sum + n / 2) / n); };
  return mean(r) << 16 | mean(g) << 8 | mean(b);
}

Picture SolidPicture(int width, int height, Rgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so the fill has to come before the picture is made.
  image.fill(colourOf(colour));
  return makePicture(std::move(image));
}

}  // namespace platform
