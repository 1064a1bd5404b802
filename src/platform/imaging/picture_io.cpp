// Reading and writing picture files, and the clipboard.

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <cstdint>

#include "platform/core/errors.h"
#include "platform/imaging/detail/atomic_file.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/imaging/picture.h"

namespace platform {
namespace {

// Limits that a real picture stays within. A 7680 x 4320 picture is 33 million
// pixels (127 MiB at 32 bits); anything claiming more than 64 million pixels
// is refused from its header, before a byte of pixels is allocated.
constexpr qint64 kMaxPixels = qint64(8192) * 8192;
constexpr int kMaxSide = 32767;
constexpr int kAllocationLimitMiB = 260;  // 64 Mpx at 4 bytes, with headroom
constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;

[[noreturn]] void invalidPicture() { raise(err::kInvalidPicture); }
[[noreturn]] void accessError() { raise(err::kPathFileAccess); }

uint32_t le16(const QByteArray& d, qsizetype at) {
  return uint8_t(d[at]) | uint32_t(uint8_t(d[at + 1])) << 8;
}
uint32_t le32(const QByteArray& d, qsizetype at) { return le16(d, at) | le16(d, at + 2) << 16; }

// The readers return a picture for a file cut short (the missing rows are
// left blank), so each format is checked for its complete pixel data first.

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
  // Run-length data has no fixed size; its reader stops at the data's end.
  if (compression != 0 && compression != 3 && compression != 6) return true;
  if (offBits <= 0 || width <= 0) return true;  // left to the reader to judge
  const int64_t stride = (width * bits + 31) / 32 * 4;
  const int64_t rows = height < 0 ? -height : height;
  return offBits + stride * rows <= d.size();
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

QByteArray readWholeFile(const QString& path) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) {
    raise(err::kFileNotFound);
  }
  if (info.isDir()) accessError();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) accessError();
  if (file.size() > kMaxFileBytes) invalidPicture();
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) accessError();
  return bytes;
}

}  // namespace

Picture LoadPicture(const QString& path) {
  QByteArray bytes = readWholeFile(path);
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

  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide ||
      qint64(size.width()) * size.height() > kMaxPixels) {
    invalidPicture();
  }
  QImage image;
  try {
    image = reader.read();
  } catch (const std::bad_alloc&) {
    raise(err::kOutOfMemory);
  }
  if (image.isNull()) invalidPicture();
  return makePicture(std::move(image));
}

namespace {

const QImage& imageOf(const Picture& picture) {
  const PictureData* data = picture.data();
  if (!data || data->image.isNull()) invalidPicture();
  return data->image;
}

void writeFile(const QImage& image, const QString& path, const char* format) {
  AtomicFile file(path);
  if (!file.open()) accessError();
  QImageWriter writer(&file.device(), format);
  if (!writer.write(image) || !file.commit()) accessError();
}

}  // namespace

void SavePicture(const Picture& picture, const QString& path) {
  // Palette pictures keep their colour table; everything else becomes the
  // plain 24-bit bitmap file every reader understands.
  QImage image = imageOf(picture);
  if (image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_Mono &&
      image.format() != QImage::Format_RGB32) {
    image = image.convertToFormat(QImage::Format_RGB32);
  }
  writeFile(image, path, "bmp");
}

void SavePngPicture(const Picture& picture, const QString& path) {
  writeFile(imageOf(picture), path, "png");
}

QByteArray PngData(const Picture& picture) {
  if (!picture.data() || picture.data()->image.isNull()) return QByteArray();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(picture.data()->image);
  return bytes;
}

namespace {
QClipboard* clipboard() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    raise(err::kCantOpenClipboard);
  }
  QClipboard* board = QGuiApplication::clipboard();
  if (!board) raise(err::kCantOpenClipboard);
  return board;
}
}  // namespace

namespace Clipboard {

void Clear() { clipboard()->clear(QClipboard::Clipboard); }

void SetData(const Picture& picture) {
  QClipboard* board = clipboard();
  board->setImage(imageOf(picture), QClipboard::Clipboard);
  // On X11 another program may refuse to give up the selection.
  if (QGuiApplication::platformName() == QLatin1String("xcb") && !board->ownsClipboard()) {
    raise(err::kCantOpenClipboard);
  }
}

}  // namespace Clipboard

}  // namespace platform
