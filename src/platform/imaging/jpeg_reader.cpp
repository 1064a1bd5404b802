#include "platform/imaging/detail/jpeg_reader.h"

#include <turbojpeg.h>

#include <QSysInfo>
#include <algorithm>
#include <cstdint>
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

// What a progressive file costs before a pixel is decoded: the decoder keeps
// every coefficient of the picture (2 bytes a sample) and passes over them
// once a scan.
struct ProgressiveCost {
  bool progressive = false;
  double samplesPerPixel = 0;  // over all components, after subsampling
  int scans = 0;
};

int be16(const QByteArray& d, qsizetype at) { return uint8_t(d[at]) << 8 | uint8_t(d[at + 1]); }

bool isFrameHeader(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

double samplesPerPixel(const QByteArray& d, qsizetype frame, qsizetype end) {
  const qsizetype components = frame + 9 <= end ? uint8_t(d[frame + 9]) : 0;
  int most = 1, sum = 0;
  for (qsizetype i = 0; i < components && frame + 12 + 3 * i <= end; ++i) {
    const int factors = uint8_t(d[frame + 11 + 3 * i]);
    const int h = factors >> 4, v = factors & 15;
    most = std::max(most, h * v);
    sum += h * v;
  }
  return double(sum) / most;
}

// Segments by their lengths, entropy-coded data up to the next marker.
ProgressiveCost progressiveCost(const QByteArray& d) {
  ProgressiveCost cost;
  qsizetype pos = 2;
  while ((pos = d.indexOf('\xff', pos)) >= 0 && pos + 3 < d.size()) {
    const int marker = uint8_t(d[pos + 1]);
    if (marker == 0xD9) break;
    const bool standalone =
        marker == 0x00 || marker == 0x01 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD8);
    if (standalone) {
      pos += marker == 0xFF ? 1 : 2;
      continue;
    }
    const qsizetype end = std::min(d.size(), pos + 2 + be16(d, pos + 2));
    if (marker == 0xDA) ++cost.scans;
    if (isFrameHeader(marker)) {
      cost.progressive = (marker & 3) == 2;  // C2, C6, CA, CE
      cost.samplesPerPixel = samplesPerPixel(d, pos, end);
    }
    pos = end;
  }
  return cost;
}

// At about a nanosecond a pixel a scan here, a thousand million pixel scans
// take a second: 14 scans of a 64-million-pixel picture, 500 of 2 million.
// Real encoders write about ten scans.
constexpr double kMostPixelScans = 1e9;
constexpr double kMostProgressiveBytes = 360.0 * 1024 * 1024;  // coefficients and picture

bool affordable(const QByteArray& bytes, int width, int height) {
  const ProgressiveCost cost = progressiveCost(bytes);
  if (!cost.progressive) return true;
  const double pixels = double(width) * height;
  return pixels * cost.scans <= kMostPixelScans &&
         pixels * (2 * cost.samplesPerPixel + 4) <= kMostProgressiveBytes;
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
      !sizeAllowed(QSize(width, height)) || !affordable(bytes, width, height)) {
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
