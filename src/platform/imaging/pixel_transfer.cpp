/*
 * Copies a rectangle of a picture into a bottom-up buffer of blue, green, red bytes, and manages
 * zeroed, movable memory blocks for pixels. The blit first clips the rectangle to picture and
 * buffer, then prepares one colour lookup table if the picture is indexed, and only then splits
 * the rows into bands that run in parallel. Each row goes through a converter chosen by the
 * image's format. The bands share the image and the table for reading only, and each writes its
 * own destination rows, so they need no locking.
 */
#include "platform/imaging/pixel_transfer.h"

#include <sys/mman.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/detail/parallel_bands.h"
#include "platform/imaging/detail/picture_data.h"

namespace platform {
namespace {

// 0xAARRGGBB words to blue, green, red bytes: the copy of every save, so the
// common case uses one byte shuffle per four pixels where the processor has it.
void fromRgb32Plain(const uint32_t* src, uint8_t* out, int count) {
  for (int x = 0; x < count; ++x, ++src, out += 3) {
    out[0] = uint8_t(*src);
    out[1] = uint8_t(*src >> 8);
    out[2] = uint8_t(*src >> 16);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Call this only after checking the processor: the target attribute allows the instruction here
// whatever the rest of the program is built for. Six pixels must remain because a store covers 16
// bytes and five pixels have only 15. With a count of 10, the loop runs at x = 0 and 4, and the
// last two pixels go through the plain version.
__attribute__((target("ssse3"))) void fromRgb32Ssse3(const uint32_t* src, uint8_t* out, int count) {
  // Picks bytes 0 to 2 of each word, which are blue, green and red only in little-endian order; -1
  // yields a zero byte.
  const __m128i dropAlpha = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  // Each store writes 16 bytes of which 12 are pixels; the 4 beyond belong to
  // the next two pixels of this row, which are written afterwards.
  for (; x + 6 <= count; x += 4, src += 4, out += 12) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, dropAlpha));
  }
  fromRgb32Plain(src, out, count - x);
}

void fromRgb32(const uint32_t* src, uint8_t* out, int count) {
  // Asked once and kept; initialising a local static is thread-safe, which matters as rows are
  // converted on several threads.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3 && std::endian::native == std::endian::little) {
    fromRgb32Ssse3(src, out, count);
  } else {
    fromRgb32Plain(src, out, count);
  }
}
#else
void fromRgb32(const uint32_t* src, uint8_t* out, int count) { fromRgb32Plain(src, out, count); }
#endif

void fromRgb888(const uint8_t* src, uint8_t* out, int count) {
  for (int x = 0; x < count; ++x, src += 3, out += 3) {
    out[0] = src[2];
    out[1] = src[1];
    out[2] = src[0];
  }
}

using Lut = std::array<std::array<uint8_t, 3>, 256>;

// The image's own colour table wins; the captured palette serves only when that is empty. Entries
// past 256 are ignored, since an index is one byte.
Lut lutOf(const QImage& image, const std::vector<uint32_t>& palette) {
  Lut lut{};  // indices beyond the colour table are black
  const QList<QRgb> table = image.colorTable();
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

// One row of `count` pixels from column `firstColumn` of the source row.
void convertRow(const QImage& image, const Lut& lut, const uchar* src, int firstColumn,
                uint8_t* out, int count) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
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
      QImage row(src, image.width(), 1, image.bytesPerLine(), image.format());
      // The whole row is converted, not just the wanted part, because at depths below 8 bits
      // firstColumn may fall inside a byte.
      row.setColorTable(image.colorTable());
      const QImage converted = row.convertToFormat(QImage::Format_RGB32);
      fromRgb32(reinterpret_cast<const uint32_t*>(converted.constScanLine(0)) + firstColumn, out,
                count);
      break;
    }
  }
}

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMapFrom = size_t(1) << 20;

// Rounds up to the next 2 MiB boundary: 5 MiB becomes 6 MiB, while 6 MiB stays.
uint8_t* alignedStart(void* base) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) &
                                    ~(kHugePage - 1));
}

}  // namespace

PixelMemory::PixelMemory(size_t bytes) {
  if (bytes == 0) return;
  if (bytes < kMapFrom) {
    data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (data_) size_ = bytes;
    return;
  }
  // One huge page more than needed, so that the block can start on a huge
  // page boundary; the slack is never touched.
  if (bytes > SIZE_MAX - 2 * kHugePage) return;
  // For 3 MiB this maps 4 + 2 = 6 MiB; aligning skips less than 2 MiB, so the rounded 4 MiB always
  // fit behind the aligned start. Anonymous pages read as zero, matching calloc.
  const size_t wanted = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
  void* base = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  madvise(alignedStart(base), wanted - kHugePage, MADV_HUGEPAGE);  // a hint only
  // The unaligned base is kept because munmap needs it, not data_.
  mapping_ = base;
  mappedBytes_ = wanted;
  data_ = alignedStart(base);
  size_ = bytes;
}

PixelMemory::~PixelMemory() { release(); }

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
  // Without this test, self-assignment would free the block it is about to keep.
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void PixelMemory::release() {
  if (mapping_) {
    munmap(mapping_, mappedBytes_);
  } else {
    std::free(data_);
  }
  mapping_ = nullptr;
  mappedBytes_ = 0;
  data_ = nullptr;
  size_ = 0;
}

void BlitToBgrBottomUp(const Picture& picture, int srcLeft, int srcTop, int width, int height,
                       uint8_t* bits, int bufferWidth, int bufferHeight, int64_t stride) {
  const PictureData* data = picture.data();
  if (!data || data->image.isNull() || !bits) return;
  const QImage& image = data->image;

  // The destination columns and rows that have a source pixel and a place.
  const int x0 = std::max(0, -srcLeft);
  const int y0 = std::max(0, -srcTop);
  // Widened to 64 bits because subtracting a negative srcLeft can exceed an int. With srcLeft -10,
  // width 50, a buffer 40 wide and an image 100 wide, x0 is 10 and x1 is min(50, 40, 110) = 40: 30
  // pixels, read from column 0.
  const int x1 = int(std::min<int64_t>({width, bufferWidth, int64_t(image.width()) - srcLeft}));
  const int y1 = int(std::min<int64_t>({height, bufferHeight, int64_t(image.height()) - srcTop}));
  if (x0 >= x1 || y0 >= y1) return;
  const int count = x1 - x0;
  const int firstColumn = srcLeft + x0;

  const QImage::Format format = image.format();
  Lut lut{};
  if (format == QImage::Format_Indexed8) lut = lutOf(image, data->palette);

  bands::RunRowsInParallel(y0, y1, count, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uchar* src = image.constScanLine(srcTop + y);
      // Row 0 of the area lands in the buffer's last row: with bufferHeight 4 and stride 12 it
      // starts at byte 36.
      uint8_t* out = bits + int64_t(bufferHeight - 1 - y) * stride + int64_t(x0) * 3;
      convertRow(image, lut, src, firstColumn, out, count);
    }
  });
}

}  // namespace platform
