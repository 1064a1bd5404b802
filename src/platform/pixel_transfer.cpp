/*
 * Copies a clipped rectangle of a picture into a bottom-up buffer of blue, green, red bytes. The
 * rectangle is first cut to what both the picture and the buffer hold, then each remaining row is
 * handed to the conversion that fits the image's format. Common formats are read straight from the
 * image's memory, palette images go through a table built once before the loop, and other formats
 * have each row converted to 32 bits first.
 */
#include "platform/pixel_transfer.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/picture_data.h"

namespace platform {
namespace {

// 0xAARRGGBB words to blue, green, red bytes. Four pixels at a time become
// three 32-bit stores on little-endian machines.
void fromRgb32(const uint32_t* src, uint8_t* out, int count) {
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= count; x += 4, src += 4, out += 12) {
      const uint32_t p0 = src[0], p1 = src[1], p2 = src[2], p3 = src[3];
      // Each word takes the bytes left over from one pixel and the first of the next, dropping
      // alpha. With p0 = 0xFF112233 and p1 = 0xFF445566 the first word is 0x66112233, stored as 33
      // 22 11 66: all of p0, then p1's blue.
      const uint32_t words[3] = {(p0 & 0xFFFFFF) | p1 << 24, (p1 >> 8 & 0xFFFF) | p2 << 16,
                                 (p2 >> 16 & 0xFF) | p3 << 8};
      // memcpy, because out advances in steps of 3 bytes and need not be aligned for 32-bit
      // stores.
      std::memcpy(out, words, sizeof words);
    }
  }
  // Takes the last zero to three pixels, or the whole row on big-endian machines.
  for (; x < count; ++x, ++src, out += 3) {
    out[0] = uint8_t(*src);
    out[1] = uint8_t(*src >> 8);
    out[2] = uint8_t(*src >> 16);
  }
}

void fromRgb888(const uint8_t* src, uint8_t* out, int count) {
  for (int x = 0; x < count; ++x, src += 3, out += 3) {
    out[0] = src[2];
    out[1] = src[1];
    out[2] = src[0];
  }
}

using Lut = std::array<std::array<uint8_t, 3>, 256>;

Lut lutOf(const QImage& image, const std::vector<uint32_t>& palette) {
  Lut lut{};  // indices beyond the colour table are black
  const QList<QRgb> table = image.colorTable();
  // The image's own colour table wins; the picture's separate palette serves only when that is
  // empty.
  if (!table.isEmpty()) {
    for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i) {
      lut[size_t(i)] = {uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])),
                        uint8_t(qRed(table[i]))};
    }
  } else {
    for (size_t i = 0; i < std::min<size_t>(palette.size(), 256); ++i) {
      const uint32_t c = palette[i];
      lut[i] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
    }
  }
  return lut;
}

}  // namespace

void BlitToBgrBottomUp(const Picture& picture, int srcLeft, int srcTop, int width, int height,
                       uint8_t* bits, int bufferWidth, int bufferHeight, int64_t stride) {
  const PictureData* data = picture.data();
  if (!data || data->image.isNull() || !bits) return;
  const QImage& image = data->image;

  // The destination columns and rows that have a source pixel and a place.
  const int x0 = std::max(0, -srcLeft);
  const int y0 = std::max(0, -srcTop);
  // Subtracting in 64 bits keeps a far negative srcLeft from overflowing. For an image 100 wide,
  // srcLeft 90 and width 50 give x1 = 10; srcLeft -10 gives x0 = 10 and a first source column of
  // 0.
  const int x1 = int(std::min<int64_t>({width, bufferWidth, int64_t(image.width()) - srcLeft}));
  const int y1 = int(std::min<int64_t>({height, bufferHeight, int64_t(image.height()) - srcTop}));
  if (x0 >= x1 || y0 >= y1) return;
  const int count = x1 - x0;
  const int firstColumn = srcLeft + x0;

  const QImage::Format format = image.format();
  Lut lut{};
  if (format == QImage::Format_Indexed8) lut = lutOf(image, data->palette);

  for (int y = y0; y < y1; ++y) {
    const uchar* src = image.constScanLine(srcTop + y);
    // Row 0 goes to the last row in memory. With bufferHeight 4, stride 12, y = 1 and x0 = 2 the
    // offset is 2 * 12 + 6 = 30.
    uint8_t* out = bits + int64_t(bufferHeight - 1 - y) * stride + int64_t(x0) * 3;
    switch (format) {
      case QImage::Format_RGB32:
      case QImage::Format_ARGB32:
      case QImage::Format_ARGB32_Premultiplied:
        // Alpha is dropped without blending, so premultiplied colours arrive still multiplied.
        fromRgb32(reinterpret_cast<const uint32_t*>(src) + firstColumn, out, count);
        break;
      case QImage::Format_BGR888:
        std::memcpy(out, src + int64_t(firstColumn) * 3, size_t(count) * 3);
        break;
      case QImage::Format_RGB888:
        fromRgb888(src + int64_t(firstColumn) * 3, out, count);
        break;
      case QImage::Format_Indexed8:
        for (int x = 0; x < count; ++x, out += 3) {
          std::memcpy(out, lut[src[firstColumn + x]].data(), 3);
        }
        break;
      default: {
        // Rarer depths: the row is converted by itself, then copied.
        QImage row(src, image.width(), 1, image.bytesPerLine(), format);
        // The wrapper around the raw row knows no colours, so formats with a table, such as 1-bit
        // ones, need it set before converting.
        row.setColorTable(image.colorTable());
        const QImage converted = row.convertToFormat(QImage::Format_RGB32);
        // The row was converted at full width, so firstColumn still counts from its start, even
        // where source pixels are smaller than a byte.
        fromRgb32(reinterpret_cast<const uint32_t*>(converted.constScanLine(0)) + firstColumn,
                  out, count);
        break;
      }
    }
  }
}

}  // namespace platform
