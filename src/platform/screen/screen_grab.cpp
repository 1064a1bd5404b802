// The grab calls, passed on to the source's surfaces and bitmaps, and the
// surface of a source that only hands out the whole desktop.
#include "platform/screen/screen_grab.h"

#include <QImage>
#include <QPainter>
#include <utility>

#include "platform/core/errors.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/screen/detail/grab_surface.h"
#include "platform/screen/screen_source.h"

namespace platform {

// Copies of a GrabSource share one surface. impl() dereferences the pointer unchecked, so it must
// not be null.
GrabSource::GrabSource(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
GrabSource::~GrabSource() = default;
GrabSource::GrabSource(const GrabSource&) = default;
GrabSource& GrabSource::operator=(const GrabSource&) = default;

ScreenBitmap::ScreenBitmap() = default;
ScreenBitmap::ScreenBitmap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type: the unique_ptr has to delete it, and the public
// header only declares it.
ScreenBitmap::~ScreenBitmap() = default;
ScreenBitmap::ScreenBitmap(ScreenBitmap&&) noexcept = default;
ScreenBitmap& ScreenBitmap::operator=(ScreenBitmap&&) noexcept = default;
// Leaves the bitmap without pixels, so that its width and height are 0 from then on.
std::unique_ptr<ScreenBitmap::Impl> ScreenBitmap::release() { return std::move(impl_); }
int ScreenBitmap::Width() const { return impl_ ? impl_->Width() : 0; }
int ScreenBitmap::Height() const { return impl_ ? impl_->Height() : 0; }

ScreenBitmap CreateCompatibleBitmap(const GrabSource& source, int32_t width, int32_t height) {
  return source.impl().CreateCompatibleBitmap(width, height);
}

bool IsPaletteDevice(const GrabSource& source) { return source.impl().IsPaletteDevice(); }

int PaletteSize(const GrabSource& source) { return source.impl().PaletteSize(); }

std::vector<uint32_t> GetSystemPaletteEntries(const GrabSource& source) {
  return source.impl().SystemPaletteEntries();
}

void SelectPalette(ScreenBitmap& bitmap, const std::vector<uint32_t>& palette) {
  // A bitmap without pixels has nothing to colour and is passed over.
  if (bitmap.impl()) bitmap.impl()->SelectPalette(palette);
}

void BitBlt(ScreenBitmap& destination, const GrabSource& source, int32_t sourceX, int32_t sourceY) {
  source.impl().BitBlt(destination, sourceX, sourceY);
}

Picture PictureFromBitmap(ScreenBitmap bitmap, std::vector<uint32_t> palette) {
  ScreenBitmap::Impl* pixels = bitmap.impl();
  if (!pixels) return Picture();
  // The object is called while its own ownership goes in as an argument; the raw pointer taken
  // above stays valid because the callee now holds the object.
  return pixels->IntoPicture(bitmap.release(), std::move(palette));
}

namespace grab_error {
void InvalidWindow() { raise(err::kInvalidProcedureCall, QStringLiteral("Invalid window handle")); }
void InvalidBitmapSize() {
  raise(err::kInvalidProcedureCall, QStringLiteral("Invalid bitmap size"));
}
void ForeignBitmap() {
  raise(err::kInvalidProcedureCall, QStringLiteral("The bitmap belongs to another screen"));
}
void ScreenUnreadable(const QString& detail) {
  raise(err::kInvalidProcedureCall, QStringLiteral("The screen could not be read") + detail);
}
}  // namespace grab_error

namespace {

// Stands for the desktop as a whole rather than for a window of a display server; not 0, which
// means no window.
constexpr WindowHandle kWholeDesktop = 1;

// An area of the desktop, copied out of a picture of all of it at the transfer.
struct DesktopAreaBitmap final : ScreenBitmap::Impl {
  // No image is made yet: pixels stays null until a transfer fills it, and IntoPicture() tells by
  // that whether there was one.
  DesktopAreaBitmap(const ScreenSource* source, int width, int height)
      : source(source), width(width), height(height) {}
  int Width() const override { return width; }
  int Height() const override { return height; }
  void SelectPalette(const std::vector<uint32_t>&) override {}  // never a palette display
  Picture IntoPicture(std::unique_ptr<ScreenBitmap::Impl> self,
                      std::vector<uint32_t> palette) override {
    // self is this very object. Held in a local, it lives until the return value has been made and
    // is deleted on the way out, so nothing may touch the members after that.
    const std::unique_ptr<ScreenBitmap::Impl> owner = std::move(self);
    if (pixels.isNull()) {  // never transferred: black, like a new bitmap
      // With a width or height of 0 the image is null and the fill does nothing.
      pixels = QImage(width, height, QImage::Format_RGB32);
      pixels.fill(Qt::black);
    }
    return makePicture(std::move(pixels), std::move(palette));
  }

  // Serves only to recognise the source that made the bitmap; it is compared and never followed.
  const ScreenSource* source;
  int width, height;
  QImage pixels;
};

// The surface of a source that can only give a picture of the whole desktop: every transfer with
// pixels to fill grabs all of it and copies out the part wanted, so two transfers may show
// different moments. It holds the source by reference, and the source must outlive it and each
// GrabSource that shares it.
class DesktopSurface final : public GrabSource::Impl {
 public:
  explicit DesktopSurface(ScreenSource& source) : source_(source) {}

  ScreenBitmap CreateCompatibleBitmap(int32_t width, int32_t height) const override {
    // Zero is allowed; BitBlt() then has nothing to do.
    if (width < 0 || height < 0) grab_error::InvalidBitmapSize();
    return ScreenBitmap(std::make_unique<DesktopAreaBitmap>(&source_, width, height));
  }
  bool IsPaletteDevice() const override { return false; }
  int PaletteSize() const override { return 0; }
  std::vector<uint32_t> SystemPaletteEntries() const override { return {}; }

  // Parts of the area outside the desktop come out black.
  void BitBlt(ScreenBitmap& destination, int32_t sourceX, int32_t sourceY) const override {
    if (!destination.impl()) return;
    auto* bitmap = dynamic_cast<DesktopAreaBitmap*>(destination.impl());
    // The cast fails for a bitmap of another kind of source, the comparison for one made by
    // another source object of the same kind.
    if (!bitmap || bitmap->source != &source_) grab_error::ForeignBitmap();
    // Checked before the grab, which would be wasted on a bitmap without pixels; the painter could
    // not draw on a null image either.
    if (bitmap->width == 0 || bitmap->height == 0) return;
    const Picture desktop = source_.GrabDesktop();
    if (!desktop.data() || desktop.data()->image.isNull())
      grab_error::ScreenUnreadable(QStringLiteral(" through ") + source_.Name());
    QImage area(bitmap->width, bitmap->height, QImage::Format_RGB32);
    // A new image's pixels are uninitialised, and the desktop may not cover all of them.
    area.fill(Qt::black);
    QPainter painter(&area);
    // Copies the pixels as they are instead of blending them over the black.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Shifts the desktop so that the wanted corner lands on (0, 0): for a source of (100, 50) it
    // is drawn at (-100, -50). A sourceX of -10 leaves ten black columns on the left.
    painter.drawImage(QPoint(-sourceX, -sourceY), desktop.data()->image);
    // The painter has to let go of the image before it is moved away.
    painter.end();
    // Assigned only when complete: if the grab raises, the bitmap keeps what an earlier transfer
    // gave it.
    bitmap->pixels = std::move(area);
  }

 private:
  ScreenSource& source_;
};

}  // namespace

WindowHandle ScreenSource::DesktopWindow() { return kWholeDesktop; }

Picture ScreenSource::GrabActiveWindow() {
  raise(err::kInvalidProcedureCall,
        QStringLiteral("Capturing a single window is not supported on this desktop"));
}

// The flag makes no difference here, and a handle other than the whole desktop's raises. Each call
// makes a new surface bound to this source.
GrabSource ScreenSource::Surface(WindowHandle window, bool) {
  if (window != kWholeDesktop) grab_error::InvalidWindow();
  return GrabSource(std::make_shared<DesktopSurface>(*this));
}

}  // namespace platform
