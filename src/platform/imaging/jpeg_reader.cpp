#include "platform/imaging/detail/jpeg_reader.h"

#include <turbojpeg.h>

#include <QSysInfo>
#include <memory>
#include <new>

namespace platform {
namespace {

struct DestroyHandle {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Decoder = std::unique_ptr<void, DestroyHandle>;

// QImage::Format_RGB32 holds 0xffRRGGBB words, so its bytes in memory
// depend on the byte order.
constexpr int kRgb32Format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;

// TurboJPEG gives CMYK files only as CMYK; they are stored inverted, as
// the common writers store them, so each ink scales the white by k.
void cmykToRgb(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uchar* ink = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x, ink += 4) {
      const int k = ink[3];
      row[x] = qRgb(ink[0] * k / 255, ink[1] * k / 255, ink[2] * k / 255);
    }
  }
}

}  // namespace

QImage decodeJpeg(const QByteArray& bytes, bool (*sizeAllowed)(QSize)) {
  const Decoder decoder(tjInitDecompress());
  if (!decoder) throw std::bad_alloc();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto length = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  if (tjDecompressHeader3(decoder.get(), data, length, &width, &height, &subsampling,
                          &colourSpace) != 0 ||
      !sizeAllowed(QSize(width, height))) {
    return QImage();
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();
  const bool cmyk = colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK;
  const int status =
      tjDecompress2(decoder.get(), data, length, image.bits(), width, int(image.bytesPerLine()),
                    height, cmyk ? TJPF_CMYK : kRgb32Format, TJFLAG_LIMITSCANS);
  // Warnings (stray bytes, an odd scan sequence) leave a whole picture.
  if (status != 0 && tjGetErrorCode(decoder.get()) != TJERR_WARNING) return QImage();
  if (cmyk) cmykToRgb(image);
  return image;
}

}  // namespace platform
