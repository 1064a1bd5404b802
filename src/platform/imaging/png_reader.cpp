#include "platform/imaging/detail/png_reader.h"

#include <png.h>

#include <QSysInfo>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

// The file is handed to libpng's progressive reader, which gives the rows
// as it inflates them; once the last row is in, the reading jumps out and
// nothing after it is looked at. (libpng's pulling reader inflates the data
// on to its end, however long it runs past the last row.)
//
// libpng reports errors by a long jump back to the setjmp of the call that
// failed, and the last row leaves the same way; the callbacks therefore hold
// no object with a destructor when they call into libpng.
struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool (*sizeAllowed)(QSize) = nullptr;
  PngAlpha alpha = PngAlpha::Keep;
  bool interlaced = false;
  int rowsLeft = 0;  // over every pass
  QImage image;
};

constexpr int kFailed = 1, kAllRowsRead = 2;

void onError(png_structp png, png_const_charp) { png_longjmp(png, kFailed); }
void onWarning(png_structp, png_const_charp) {}

int rowsOverAllPasses(int width, int height, bool interlaced) {
  if (!interlaced) return height;
  int rows = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(png_uint_32(width), pass) > 0)
      rows += int(PNG_PASS_ROWS(png_uint_32(height), pass));
  }
  return rows;
}

// After the header: the transformations to 8-bit BGRA (or BGRX), the bytes
// of a 32-bit QImage on a little-endian machine, and the picture itself.
void onHeader(png_structp png, png_infop info) {
  auto& d = *static_cast<PngDecode*>(png_get_progressive_ptr(png));
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  const QSize size(int(std::min<png_uint_32>(width, INT32_MAX)),
                   int(std::min<png_uint_32>(height, INT32_MAX)));
  if (!d.sizeAllowed(size)) png_error(png, "too large");
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool withAlpha =
      d.alpha == PngAlpha::Keep && ((type & PNG_COLOR_MASK_ALPHA) || transparency);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (withAlpha && transparency) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!withAlpha && (type & PNG_COLOR_MASK_ALPHA)) png_set_strip_alpha(png);
  constexpr bool kLittleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if (!withAlpha) png_set_filler(png, 0xFF, kLittleEndian ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
  if (kLittleEndian) png_set_bgr(png);
  if (!kLittleEndian && withAlpha) png_set_swap_alpha(png);
  png_read_update_info(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4)
    png_error(png, "unexpected layout");
  d.interlaced = interlace != PNG_INTERLACE_NONE;
  d.rowsLeft = rowsOverAllPasses(size.width(), size.height(), d.interlaced);
  d.image = QImage(size, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (d.image.isNull()) png_error(png, "out of memory");
}

// One row of a pass; an interlaced picture's passes hold every so many
// pixels of every so many rows.
void onRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  auto& d = *static_cast<PngDecode*>(png_get_progressive_ptr(png));
  if (!row || d.rowsLeft <= 0) return;
  const auto* from = reinterpret_cast<const QRgb*>(row);
  if (!d.interlaced) {
    std::memcpy(d.image.scanLine(int(number)), from, size_t(d.image.width()) * 4);
  } else {
    const int y = int(PNG_ROW_FROM_PASS_ROW(number, pass));
    auto* to = reinterpret_cast<QRgb*>(d.image.scanLine(y));
    const int columns = int(PNG_PASS_COLS(png_uint_32(d.image.width()), pass));
    for (int i = 0; i < columns; ++i) to[PNG_COL_FROM_PASS_COL(png_uint_32(i), pass)] = from[i];
  }
  if (--d.rowsLeft == 0) png_longjmp(png, kAllRowsRead);
}

bool decode(PngDecode& d, const QByteArray& bytes) {
  switch (setjmp(png_jmpbuf(d.png))) {
    case 0:
      break;
    case kAllRowsRead:
      return true;
    default:
      return false;
  }
  png_set_progressive_read_fn(d.png, &d, onHeader, onRow, nullptr);
  png_process_data(d.png, d.info, reinterpret_cast<png_bytep>(const_cast<char*>(bytes.constData())),
                   size_t(bytes.size()));
  return false;  // the file ended before the last row
}

}  // namespace

QImage decodePng(const QByteArray& bytes, bool (*sizeAllowed)(QSize), PngAlpha alpha) {
  PngDecode d;
  d.sizeAllowed = sizeAllowed;
  d.alpha = alpha;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!d.png) throw std::bad_alloc();
  d.info = png_create_info_struct(d.png);
  struct Destroy {
    PngDecode& d;
    ~Destroy() { png_destroy_read_struct(&d.png, &d.info, nullptr); }
  } destroy{d};
  if (!d.info) throw std::bad_alloc();
  if (!decode(d, bytes)) return QImage();
  return std::move(d.image);
}

}  // namespace platform
