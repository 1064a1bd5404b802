#include "platform/imaging/detail/png_writer.h"

#include <zlib.h>

#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/imaging/detail/parallel_bands.h"

namespace platform::png {
namespace {

// Measured on 3840 x 2160 screens, a noisy photograph and a page of text
// beside a code editor: zlib level 3 over the Up filter writes files 2 and
// 4 % larger than the common screenshot tools' (zlib level 2 to 5 with
// adaptive filters), at a quarter to a half of the work of level 6 with
// adaptive filters. Levels 1 and 2 are barely quicker and on text 9 and 7 %
// larger; Sub, Average and Paeth are larger on one picture or the other or
// cost more; the run-length strategy is more than twice as large on text.
constexpr int kLevel = 3;
constexpr uint8_t kFilterUp = 2;
constexpr int kMostStrips = 16;
// Below this a strip's hand-over and its fresh dictionary cost more than
// another core saves.
constexpr int64_t kStripBytes = 512 * 1024;
// Filtered rows go to the compressor in batches of about this size.
constexpr int64_t kBatchBytes = 128 * 1024;

void put32(char* at, uint32_t value) { qToBigEndian(value, at); }

// Completes a chunk whose `length` bytes of data follow its first 8 bytes:
// its length, its type and the checksum of type and data.
void seal(char* chunk, const char type[4], uint32_t length) {
  put32(chunk, length);
  std::memcpy(chunk + 4, type, 4);
  const auto* typed = reinterpret_cast<const Bytef*>(chunk + 4);
  put32(chunk + 8 + length, uint32_t(crc32(0, typed, length + 4)));
}

QByteArray chunk(const char type[4], const QByteArray& data) {
  QByteArray out(12 + data.size(), Qt::Uninitialized);
  std::memcpy(out.data() + 8, data.constData(), size_t(data.size()));
  seal(out.data(), type, uint32_t(data.size()));
  return out;
}

QByteArray be32(uint32_t value) {
  QByteArray out(4, Qt::Uninitialized);
  put32(out.data(), value);
  return out;
}

// The image's rows as the file holds them: red, green, blue and, where the
// image has alpha, its alpha, one byte each.
class RowSource {
 public:
  explicit RowSource(const QImage& image) : image_(sourceImage(image)) {}

  bool alpha() const { return image_.hasAlphaChannel(); }
  int channels() const { return alpha() ? 4 : 3; }
  int64_t rowBytes() const { return int64_t(image_.width()) * channels(); }
  int width() const { return image_.width(); }
  int height() const { return image_.height(); }

  void row(int y, uint8_t* out) const {
    const uchar* in = image_.constScanLine(y);
    if (image_.format() == QImage::Format_RGB888) {
      std::memcpy(out, in, size_t(rowBytes()));
      return;
    }
    const auto* pixels = reinterpret_cast<const QRgb*>(in);
    if (alpha()) {
      for (int x = 0; x < image_.width(); ++x, out += 4) {
        const QRgb p = pixels[x];
        out[0] = uint8_t(qRed(p)), out[1] = uint8_t(qGreen(p)), out[2] = uint8_t(qBlue(p));
        out[3] = uint8_t(qAlpha(p));
      }
    } else {
      for (int x = 0; x < image_.width(); ++x, out += 3) {
        const QRgb p = pixels[x];
        out[0] = uint8_t(qRed(p)), out[1] = uint8_t(qGreen(p)), out[2] = uint8_t(qBlue(p));
      }
    }
  }

 private:
  // Screen pictures are read as they are; other layouts are converted once.
  static QImage sourceImage(const QImage& image) {
    switch (image.format()) {
      case QImage::Format_RGB32:
      case QImage::Format_ARGB32:
      case QImage::Format_RGB888:
        return image;
      default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
    }
  }

  QImage image_;
};

struct Strip {
  QByteArray idat;  // the strip's whole IDAT chunk
  bool done = false;
  uint32_t adler = 1;
  int64_t inputBytes = 0;
};

struct Deflater {
  z_stream z{};
  bool ready = false;
  Deflater() {
    ready = deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

// Rows begin .. end - 1, Up-filtered and deflated. The last strip ends the
// stream; the others end with a sync flush, on a byte boundary, so that the
// next strip's data can follow them. False when zlib refused.
bool encodeStrip(const RowSource& source, int begin, int end, bool last, Strip& strip) {
  Deflater deflater;
  if (!deflater.ready) return false;
  z_stream& z = deflater.z;
  const int64_t filteredRow = source.rowBytes() + 1;
  strip.inputBytes = filteredRow * (end - begin);
  const uLong bound = deflateBound(&z, uLong(strip.inputBytes)) + 16;
  strip.idat = QByteArray(qsizetype(bound + 12), Qt::Uninitialized);
  z.next_out = reinterpret_cast<Bytef*>(strip.idat.data() + 8);
  z.avail_out = uInt(bound);

  const int batchRows = int(std::clamp<int64_t>(kBatchBytes / filteredRow, 1, end - begin));
  const auto batch = std::make_unique<uint8_t[]>(size_t(filteredRow * batchRows));
  const auto rows = std::make_unique<uint8_t[]>(size_t(source.rowBytes() * 2));
  uint8_t* previous = rows.get();
  uint8_t* current = rows.get() + source.rowBytes();
  if (begin > 0) {
    source.row(begin - 1, previous);
  } else {
    std::memset(previous, 0, size_t(source.rowBytes()));
  }
  for (int y = begin; y < end;) {
    const int count = std::min(batchRows, end - y);
    uint8_t* out = batch.get();
    for (int i = 0; i < count; ++i, ++y, out += filteredRow) {
      source.row(y, current);
      out[0] = kFilterUp;
      for (int64_t b = 0; b < source.rowBytes(); ++b)
        out[1 + b] = uint8_t(current[b] - previous[b]);
      std::swap(previous, current);
    }
    const auto bytes = uInt(filteredRow * count);
    strip.adler = uint32_t(adler32(strip.adler, batch.get(), bytes));
    z.next_in = batch.get();
    z.avail_in = bytes;
    const bool final = y == end;
    const int flush = !final ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    const int status = deflate(&z, flush);
    if (status == Z_STREAM_ERROR || z.avail_in != 0 || (last && final && status != Z_STREAM_END))
      return false;
  }

  const auto length = uint32_t(bound - z.avail_out);
  seal(strip.idat.data(), "IDAT", length);
  strip.idat.truncate(qsizetype(length) + 12);
  return true;
}

QByteArray header(const QImage& image, const RowSource& source) {
  QByteArray ihdr(13, '\0');
  put32(ihdr.data(), uint32_t(source.width()));
  put32(ihdr.data() + 4, uint32_t(source.height()));
  ihdr[8] = 8;                             // bits a channel
  ihdr[9] = char(source.alpha() ? 6 : 2);  // truecolour, with alpha or without
  QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
  if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
    QByteArray phys(9, '\0');
    put32(phys.data(), uint32_t(image.dotsPerMeterX()));
    put32(phys.data() + 4, uint32_t(image.dotsPerMeterY()));
    phys[8] = 1;  // per metre
    out += chunk("pHYs", phys);
  }
  // The zlib stream's own header: deflate, a 32 KiB window, a fast level.
  return out + chunk("IDAT", QByteArray("\x78\x5e", 2));
}

}  // namespace

bool Holds(const QImage& image) {
  const QPixelFormat format = image.pixelFormat();
  return !image.isNull() && format.colorModel() == QPixelFormat::RGB && format.redSize() <= 8 &&
         format.greenSize() <= 8 && format.blueSize() <= 8 && format.alphaSize() <= 8;
}

std::vector<QByteArray> Encode(const QImage& image) {
  if (!Holds(image)) return {};
  const RowSource source(image);
  static const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int height = source.height();
  const int64_t bytes = (source.rowBytes() + 1) * height;
  const int count =
      int(std::clamp<int64_t>(bytes / kStripBytes, 1, std::min({cores, kMostStrips, height})));
  const int rowsPerStrip = (height + count - 1) / count;
  const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;

  std::vector<Strip> encoded(static_cast<size_t>(strips));
  bands::RunInParallel(strips, [&](int i) {
    const int begin = i * rowsPerStrip;
    Strip& strip = encoded[size_t(i)];
    strip.done =
        encodeStrip(source, begin, std::min(height, begin + rowsPerStrip), i == strips - 1, strip);
  });
  for (const Strip& strip : encoded)
    if (!strip.done) return {};

  std::vector<QByteArray> file;
  file.reserve(encoded.size() + 2);
  file.push_back(header(image, source));
  uint32_t adler = 1;
  for (Strip& strip : encoded) {
    adler = uint32_t(adler32_combine(adler, strip.adler, z_off_t(strip.inputBytes)));
    file.push_back(std::move(strip.idat));
  }
  file.push_back(chunk("IDAT", be32(adler)) + chunk("IEND", QByteArray()));
  return file;
}

}  // namespace platform::png
