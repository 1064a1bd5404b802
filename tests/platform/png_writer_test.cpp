// PNG files written on several cores: every pixel comes back as it was, in
// every layout a picture may have, and the joined strips make one valid zlib
// stream with correct checksums, as any decoder expects.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_seam.h"

namespace {

// Grain over gradients, and flat bands with hard edges: detail in every
// strip, runs and matches across them.
QImage scene(int width, int height, QImage::Format format) {
  // Drawn in ARGB32 whatever layout is asked for, so setPixel takes full colours even when the
  // result is a palette or grey picture; the last line converts.
  QImage image(width, height, QImage::Format_ARGB32);
  uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The seed is fixed and unsigned arithmetic wraps, so a given size and format yields the
      // same picture on every run.
      state = state * 1664525u + 1013904223u;
      // The top five bits give 0 to 31, so grain runs from -16 to 15. Blue, at 128 + grain, stays
      // within 112 to 143 and needs no clamp.
      const int grain = int(state >> 27) - 16;
      // Cells of 13 by 7 pixels whose column and row numbers add up to a multiple of 5 are flat:
      // cells (0, 0), (5, 0) and (4, 1), for example.
      const bool band = (x / 13 + y / 7) % 5 == 0;
      const int alpha = (x * 7 + y) % 256;
      image.setPixel(x, y,
                     band
                         ? qRgba(20, 40, 200, 255)
                         : qRgba(std::clamp(x * 255 / width + grain, 0, 255),
                                 std::clamp(y * 255 / height - grain, 0, 255), 128 + grain, alpha));
    }
  }
  return image.convertToFormat(format);
}

// A failed load leaves a null image, which callers notice by its size.
QImage decoded(const QByteArray& png) {
  QImage image;
  image.loadFromData(png, "PNG");
  return image;
}

QByteArray toolkitPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image);
  return bytes;
}

struct Chunk {
  QByteArray type, data;
  bool crcOk;
};

// Steps over the 8-byte signature, then from chunk to chunk: 4 bytes of length, 4 of type, the
// data and 4 of CRC, so an empty IEND takes 12 bytes.
std::vector<Chunk> chunksOf(const QByteArray& png) {
  std::vector<Chunk> chunks;
  qsizetype at = 8;
  while (at + 12 <= png.size()) {
    const auto length = qsizetype(qFromBigEndian<uint32_t>(png.constData() + at));
    // A chunk cut short leaves `at` before the end, which the check after the loop reports.
    if (at + 12 + length > png.size()) break;
    // The CRC covers type and data but not the length field, hence length + 4 bytes from here.
    const auto* typed = reinterpret_cast<const Bytef*>(png.constData() + at + 4);
    const uint32_t crc = qFromBigEndian<uint32_t>(png.constData() + at + 8 + length);
    chunks.push_back({png.mid(at + 4, 4), png.mid(at + 8, length),
                      crc == uint32_t(crc32(0, typed, uInt(length + 4)))});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last whole chunk";
  return chunks;
}

// The IDAT chunks' data inflated as one zlib stream, its checksum checked.
std::optional<QByteArray> inflated(const std::vector<Chunk>& chunks, qsizetype expected) {
  QByteArray stream;
  for (const Chunk& chunk : chunks)
    if (chunk.type == "IDAT") stream += chunk.data;
  // One spare byte lets a stream that is too long show itself: one extra byte makes the result
  // larger than expected, and more than that keeps inflate from finishing.
  QByteArray out(expected + 1, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int status = inflate(&z, Z_FINISH);
  // Z_STREAM_END comes only after the Adler-32 trailer has matched; leftover input would mean
  // bytes, or a second stream, after the first one's end.
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  out.truncate(qsizetype(z.total_out));
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

struct Layout {
  QImage::Format format;
  const char* name;
};

class PngLayouts : public testing::TestWithParam<Layout> {};

TEST_P(PngLayouts, EveryPixelComesBackAtEverySize) {
  // One pixel; an odd width; one strip; many strips of unequal height; a
  // wide strip of few rows.
  const QSize sizes[] = {{1, 1}, {3, 2}, {257, 31}, {1500, 1201}, {5000, 9}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    const QImage image = scene(size.width(), size.height(), GetParam().format);
    const QByteArray png = platform::PngData(platform::makePicture(image));
    const QImage back = decoded(png);
    ASSERT_EQ(back.size(), size);
    // QImages of different formats compare unequal, and the decoder picks its own, so both sides
    // are converted to one format deep enough for the source.
    const QImage::Format common = image.depth() > 32        ? QImage::Format_RGBA64
                                  : image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                            : QImage::Format_RGB32;
    EXPECT_EQ(back.convertToFormat(common), image.convertToFormat(common));
    // Checked apart from the pixels, because converting to RGB32 would hide an alpha channel added
    // to an opaque picture.
    EXPECT_EQ(back.hasAlphaChannel(), image.hasAlphaChannel());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngLayouts,
    testing::Values(Layout{QImage::Format_RGB32, "screen"}, Layout{QImage::Format_ARGB32, "alpha"},
                    Layout{QImage::Format_ARGB32_Premultiplied, "premultiplied"},
                    Layout{QImage::Format_RGB888, "bytes"}, Layout{QImage::Format_RGB16, "16bit"},
                    Layout{QImage::Format_Indexed8, "palette"},
                    Layout{QImage::Format_Grayscale8, "grey"},
                    Layout{QImage::Format_RGBA64, "deep"}),
    [](const testing::TestParamInfo<Layout>& info) { return info.param.name; });

TEST(PngWriter, TheStripsMakeOneStreamWithTrueChecksums) {
  const QImage image = scene(1920, 1080, QImage::Format_RGB32);
  const QByteArray png = platform::PngData(platform::makePicture(image));
  ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  const std::vector<Chunk> chunks = chunksOf(png);
  // Stops here on too few chunks, since front() and back() need a non-empty vector.
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  for (const Chunk& chunk : chunks) EXPECT_TRUE(chunk.crcOk) << chunk.type.constData();
  // Each row: its filter byte and three bytes a pixel.
  const qsizetype rawBytes = qsizetype(1920 * 3 + 1) * 1080;
  // 5761 bytes a row times 1080 rows is 6,221,880, which holds only if the opaque picture is
  // stored as 8-bit RGB without alpha.
  const auto raw = inflated(chunks, rawBytes);
  ASSERT_TRUE(raw.has_value()) << "not one zlib stream, or its checksum is wrong";
  EXPECT_EQ(raw->size(), rawBytes);
}

TEST(PngWriter, FilesAreAboutAsSmallAsTheToolkitsSlowOnes) {
  const QImage image = scene(1600, 900, QImage::Format_RGB32);
  const qsizetype ours = platform::PngData(platform::makePicture(image)).size();
  const qsizetype toolkit = toolkitPng(image).size();
  EXPECT_LE(double(ours), 1.05 * double(toolkit)) << ours << " against " << toolkit;
}

}  // namespace
