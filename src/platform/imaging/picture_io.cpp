// Reading and writing picture files.

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/core/errors.h"
#include "platform/imaging/detail/atomic_file.h"
#include "platform/imaging/detail/gif_reader.h"
#include "platform/imaging/detail/jpeg_reader.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/imaging/detail/png_reader.h"
#include "platform/imaging/detail/png_writer.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/pixel_transfer.h"

namespace platform {
namespace {

// Limits that a real picture stays within. A 7680 x 4320 picture is 33 million
// pixels (127 MiB at 32 bits); anything claiming more than 64 million pixels
// is refused from its header, before a byte of pixels is allocated.
constexpr qint64 kMaxPixels = qint64(8192) * 8192;
constexpr int kMaxSide = 32767;
constexpr int kAllocationLimitMiB = 260;  // 64 Mpx at 4 bytes, with headroom
constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;

bool sizeAllowed(QSize size) {
  return size.isValid() && !size.isEmpty() && size.width() <= kMaxSide &&
         size.height() <= kMaxSide && qint64(size.width()) * size.height() <= kMaxPixels;
}

[[noreturn]] void invalidPicture() { raise(err::kInvalidPicture); }
[[noreturn]] void accessError() { raise(err::kPathFileAccess); }

uint32_t le16(const QByteArray& d, qsizetype at) {
  return uint8_t(d[at]) | uint32_t(uint8_t(d[at + 1])) << 8;
}
uint32_t le32(const QByteArray& d, qsizetype at) { return le16(d, at) | le16(d, at + 2) << 16; }

// The readers return a picture for a file cut short (the missing rows are
// left blank), so each format is checked for its complete pixel data first.

// Run-length data ends in its end-of-bitmap code; a file cut short before it
// would read as a partly blank picture.
bool completeRunLengthBmp(const QByteArray& d, qsizetype pos, bool fourBits) {
  while (pos + 2 <= d.size()) {
    const int count = uint8_t(d[pos]);
    const int code = uint8_t(d[pos + 1]);
    pos += 2;
    if (count > 0) continue;  // a run of one colour
    if (code == 1) return true;
    if (code == 0) continue;  // end of a row
    if (code == 2) {
      pos += 2;  // a move to another pixel
      continue;
    }
    const qsizetype bytes = fourBits ? (code + 1) / 2 : code;  // pixels given one by one
    pos += (bytes + 1) & ~qsizetype(1);
  }
  return false;
}

bool completeBmp(const QByteArray& d) {
  if (d.size() < 30) return false;
  const qsizetype offBits = le32(d, 10);
  const uint32_t headerSize = le32(d, 14);
  int64_t width, height, bits, compression = 0;
  if (headerSize == 12) {
    width = le16(d, 18);
    height = int16_t(le16(d, 20));
    bits = le16(d, 24);
  } else {
    if (d.size() < 34) return false;
    width = int32_t(le32(d, 18));
    height = int32_t(le32(d, 22));
    bits = le16(d, 28);
    compression = le32(d, 30);
  }
  if (offBits <= 0 || offBits > d.size() || width <= 0) return true;  // left to the reader
  constexpr int64_t kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
  if (compression == kRle8 || compression == kRle4) {
    return completeRunLengthBmp(d, offBits, compression == kRle4);
  }
  if (compression != 0 && compression != kBitFields && compression != kAlphaBitFields) return true;
  const int64_t stride = (width * bits + 31) / 32 * 4;
  if (stride == 0) return false;
  const int64_t rows = height < 0 ? -height : height;
  // Divided, not multiplied: a forged header's stride times rows overflows.
  return rows <= (d.size() - offBits) / stride;
}

bool skipSubBlocks(const QByteArray& d, qsizetype& pos) {
  while (pos < d.size()) {
    const int length = uint8_t(d[pos]);
    pos += 1 + length;
    if (length == 0) return true;
  }
  return false;
}

// The first image, which is the one read, must end within the file.
bool completeGif(const QByteArray& d) {
  if (d.size() < 13) return false;
  qsizetype pos = 13;
  const int screenFlags = uint8_t(d[10]);
  if (screenFlags & 0x80) pos += 3 * (2 << (screenFlags & 7));
  while (pos < d.size()) {
    const int block = uint8_t(d[pos]);
    if (block == 0x21) {
      pos += 2;
      if (!skipSubBlocks(d, pos)) return false;
    } else if (block == 0x2C) {
      if (pos + 10 > d.size()) return false;
      const int flags = uint8_t(d[pos + 9]);
      pos += 10;
      if (flags & 0x80) pos += 3 * (2 << (flags & 7));
      pos += 1;  // LZW minimum code size
      return skipSubBlocks(d, pos);
    } else {
      return false;  // the trailer before any image, or garbage
    }
  }
  return false;
}

// The segments up to the first scan, then the end-of-image marker after it
// (entropy-coded data never holds FF D9).
bool completeJpeg(const QByteArray& d) {
  qsizetype pos = 2;
  while (pos + 1 < d.size()) {
    if (uint8_t(d[pos]) != 0xFF) {
      ++pos;  // stray bytes between segments; the decoder skips them too
      continue;
    }
    const int marker = uint8_t(d[pos + 1]);
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0xD9) return false;  // ends before any scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (pos + 4 > d.size()) return false;
    const qsizetype length = qsizetype(uint8_t(d[pos + 2])) << 8 | uint8_t(d[pos + 3]);
    pos += 2 + length;
    if (marker == 0xDA) {
      return pos <= d.size() && d.indexOf(QByteArrayView("\xFF\xD9", 2), pos) >= 0;
    }
  }
  return false;
}

uint32_t be32(const QByteArray& d, qsizetype at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 |
         uint32_t(uint8_t(d[at + 2])) << 8 | uint8_t(d[at + 3]);
}

// Every chunk, each with its length, type and checksum, up to the end chunk.
bool completePng(const QByteArray& d) {
  constexpr qsizetype kSignature = 8, kChunkFrame = 12;
  qsizetype pos = kSignature;
  while (pos + kChunkFrame <= d.size()) {
    const qsizetype length = be32(d, pos);
    if (length > d.size() - pos - kChunkFrame) return false;
    if (QByteArrayView(d).sliced(pos + 4, 4) == "IEND") return true;
    pos += kChunkFrame + length;
  }
  return false;
}

[[noreturn]] void notFound() { raise(err::kFileNotFound); }

struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const int fd;
};

// Kernel file systems whose "files" are produced on reading: one may block
// until an event arrives, another never ends.
bool onKernelFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// The program's own artwork, compiled into it: no file system behind it.
QByteArray readResource(const QString& path) {
  QFile resource(path);
  if (!resource.open(QIODevice::ReadOnly)) notFound();
  return resource.readAll();
}

// Only a plain file is read, and never more than a picture may hold: a pipe
// would block the program until someone writes to it, a device never ends.
// Opened without waiting, so that a pipe swapped in after the check cannot
// block either.
QByteArray readWholeFile(const QString& path) {
  if (path.isEmpty()) notFound();
  if (path.startsWith(QLatin1String(":/"))) return readResource(path);
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (::stat(name.constData(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) notFound();
    accessError();
  }
  if (S_ISDIR(info.st_mode)) accessError();
  if (!S_ISREG(info.st_mode)) invalidPicture();
  const OpenFile file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const int fd = file.fd;
  if (fd < 0) accessError();
  if (::fstat(fd, &info) != 0) accessError();
  if (!S_ISREG(info.st_mode) || onKernelFileSystem(fd)) invalidPicture();
  if (info.st_size > kMaxFileBytes) invalidPicture();

  QByteArray bytes;
  bytes.resize(qsizetype(info.st_size) + 1);  // one more, to see a file that grew
  qsizetype filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > kMaxFileBytes) invalidPicture();
      bytes.resize(std::min<qsizetype>(filled * 2 + 4096, kMaxFileBytes + 1));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) accessError();
    if (got == 0) break;
    filled += got;
  }
  bytes.truncate(filled);
  return bytes;
}

}  // namespace

Picture LoadPicture(const QString& path) { return PictureOfFileBytes(readWholeFile(path)); }

Picture PictureOfFileBytes(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kAllocationLimitMiB);

  const QByteArray format = reader.format();
  bool complete = false;
  if (format == "bmp") {
    complete = completeBmp(bytes);
  } else if (format == "gif") {
    complete = completeGif(bytes);
  } else if (format == "jpeg") {
    complete = completeJpeg(bytes);
  } else if (format == "png") {
    complete = completePng(bytes);
  }
  if (!complete) invalidPicture();

  QImage image;
  try {
    if (format == "jpeg") {
      image = decodeJpeg(bytes, sizeAllowed);
    } else if (format == "gif") {
      image = decodeGif(bytes, sizeAllowed);
    } else if (format == "png") {
      image = decodePng(bytes, sizeAllowed, PngAlpha::Keep);
    } else {
      // A bitmap stored from the top row down gives its height as negative.
      const QSize size = reader.size();
      if (!sizeAllowed(
              QSize(size.width(), format == "bmp" ? std::abs(size.height()) : size.height()))) {
        invalidPicture();
      }
      image = reader.read();
    }
  } catch (const std::bad_alloc&) {
    raise(err::kOutOfMemory);
  }
  // What was made is checked too, not only what a header announced.
  if (image.isNull() || !sizeAllowed(image.size())) invalidPicture();
  return makePicture(std::move(image));
}

namespace {

const QImage& imageOf(const Picture& picture) {
  const PictureData* data = picture.data();
  if (!data || data->image.isNull()) invalidPicture();
  return data->image;
}

[[noreturn]] void fileAccessFailed(const AtomicFile& file) {
  raise(err::kPathFileAccess,
        ErrorText(err::kPathFileAccess) + QStringLiteral(": ") + file.errorString());
}

// The file is made in memory first: an image writer that meets a full disk
// midway complains on standard error and loses the system's reason, while the
// file's own write keeps it for the error.
QByteArray toolkitFile(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!QImageWriter(&buffer, format).write(image)) invalidPicture();
  return bytes;
}

void writeFile(const QImage& image, const QString& path, const char* format) {
  const QByteArray bytes = toolkitFile(image, format);
  AtomicFile file(path);
  if (!file.open() || file.device().write(bytes) != bytes.size() || !file.commit())
    fileAccessFailed(file);
}

// The headers of a 24-bit bitmap file without a colour table, field for
// field as the toolkit's own writer fills them.
QByteArray bitmapHeaders(const QImage& image, uint32_t rowBytes) {
  constexpr uint32_t kFileHeader = 14, kInfoHeader = 40;
  const uint32_t pixelBytes = rowBytes * uint32_t(image.height());
  QByteArray headers(kFileHeader + kInfoHeader, '\0');
  char* at = headers.data();
  const auto put16 = [&](uint16_t v) {
    qToLittleEndian(v, at);
    at += 2;
  };
  const auto put32 = [&](uint32_t v) {
    qToLittleEndian(v, at);
    at += 4;
  };
  put16(0x4D42);  // "BM"
  put32(kFileHeader + kInfoHeader + pixelBytes);
  put32(0);  // reserved
  put32(kFileHeader + kInfoHeader);
  put32(kInfoHeader);
  put32(uint32_t(image.width()));
  put32(uint32_t(image.height()));  // positive: the bottom row comes first
  put16(1);                         // planes
  put16(24);
  put32(0);  // no compression
  put32(pixelBytes);
  put32(uint32_t(image.dotsPerMeterX()));
  put32(uint32_t(image.dotsPerMeterY()));
  put32(0);  // colours used
  put32(0);  // colours important
  return headers;
}

// A 24-bit bitmap written in strips of rows, converted straight from the
// picture: no file-sized buffer is made, so the first save of a large
// picture meets no fresh memory and the save leaves none behind.
void writeBitmap24(const Picture& picture, const QImage& image, const QString& path) {
  const int width = image.width(), height = image.height();
  const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
  constexpr uint32_t kStripBytes = 256 * 1024;
  const int stripRows = int(std::clamp<uint32_t>(kStripBytes / rowBytes, 1, uint32_t(height)));
  QByteArray strip(qsizetype(rowBytes) * stripRows, '\0');  // the row padding stays zero
  uint8_t* bits = reinterpret_cast<uint8_t*>(strip.data());

  AtomicFile file(path);
  if (!file.open()) fileAccessFailed(file);
  QIODevice& out = file.device();
  const QByteArray headers = bitmapHeaders(image, rowBytes);
  if (out.write(headers) != headers.size()) fileAccessFailed(file);
  // File row r holds picture row height - 1 - r.
  for (int written = 0; written < height; written += stripRows) {
    const int rows = std::min(stripRows, height - written);
    BlitToBgrBottomUp(picture, 0, height - written - rows, width, rows, bits, width, rows,
                      rowBytes);
    const qint64 bytes = qint64(rowBytes) * rows;
    if (out.write(strip.constData(), bytes) != bytes) fileAccessFailed(file);
  }
  if (!file.commit()) fileAccessFailed(file);
}

// The file of the writer on several cores; raises 7 when memory runs out.
std::vector<QByteArray> pngParts(const QImage& image) {
  std::vector<QByteArray> parts;
  try {
    parts = png::Encode(image);
  } catch (const std::bad_alloc&) {
    raise(err::kOutOfMemory);
  }
  if (parts.empty()) raise(err::kOutOfMemory);
  return parts;
}

}  // namespace

void SavePicture(const Picture& picture, const QString& path) {
  // Palette pictures keep their colour table; everything else becomes the
  // plain 24-bit bitmap file every reader understands.
  const QImage& image = imageOf(picture);
  if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono) {
    writeFile(image, path, "bmp");
  } else {
    writeBitmap24(picture, image, path);
  }
}

// Palette, grey and deep pictures go through the toolkit's writer, which
// keeps their colour table or depth; it takes several times as long.
void SavePngPicture(const Picture& picture, const QString& path) {
  const QImage& image = imageOf(picture);
  if (!png::Holds(image)) {
    writeFile(image, path, "png");
    return;
  }
  const std::vector<QByteArray> parts = pngParts(image);
  AtomicFile file(path);
  if (!file.open()) fileAccessFailed(file);
  for (const QByteArray& part : parts)
    if (file.device().write(part) != part.size()) fileAccessFailed(file);
  if (!file.commit()) fileAccessFailed(file);
}

QByteArray PngData(const Picture& picture) {
  if (!picture.data() || picture.data()->image.isNull()) return QByteArray();
  const QImage& image = picture.data()->image;
  if (!png::Holds(image)) return toolkitFile(image, "png");
  const std::vector<QByteArray> parts = pngParts(image);
  qsizetype size = 0;
  for (const QByteArray& part : parts) size += part.size();
  QByteArray bytes;
  bytes.reserve(size);
  for (const QByteArray& part : parts) bytes += part;
  return bytes;
}

}  // namespace platform
