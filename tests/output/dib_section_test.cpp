// The 24-bit pixel buffer: its layout, its life cycle and the pixels it takes
// from pictures of every depth.
#include "output/dib_section.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_seam.h"

namespace {

struct Report {
  int32_t number;
  int32_t location;
};

// Collects what trapping procedures report while it lives.
class Reports {
 public:
  Reports() {
    platform::setErrorReporter([this](int32_t number, int32_t location, const QString&) {
      seen.push_back({number, location});
    });
  }
  ~Reports() { platform::setErrorReporter({}); }
  std::vector<Report> seen;
};

struct Layout {
  int32_t width, height;
  int32_t bytesPerScanLine, sizeImage;
  bool created;
};

class DibLayout : public testing::TestWithParam<Layout> {};

TEST_P(DibLayout, HeaderAndRowLength) {
  const Layout& c = GetParam();
  Reports reports;
  cDIBSection section;
  EXPECT_EQ(section.Create(c.width, c.height), c.created);
  EXPECT_EQ(section.BytesPerScanLine(), c.bytesPerScanLine);
  EXPECT_EQ(section.Width(), c.width);
  EXPECT_EQ(section.Height(), c.height);
  EXPECT_EQ(section.DIBSectionBitsPtr() != nullptr, c.created);

  const auto& h = section.bitmapInfo().bmiHeader;
  EXPECT_EQ(h.biSize, 40);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, 0);
  EXPECT_EQ(h.biSizeImage, c.sizeImage);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
  EXPECT_EQ(h.biClrUsed, 0);
  if (c.created) {
    // The whole pixel memory is there and starts zeroed.
    const std::vector<uint8_t> zeros(size_t(c.sizeImage), 0);
    EXPECT_EQ(std::memcmp(section.DIBSectionBitsPtr(), zeros.data(), zeros.size()), 0);
  }
  EXPECT_TRUE(reports.seen.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DibLayout,
    testing::Values(Layout{0, 1, 0, 0, false}, Layout{1, 1, 4, 4, true}, Layout{2, 1, 8, 8, true},
                    Layout{3, 1, 12, 12, true}, Layout{4, 1, 12, 12, true},
                    Layout{5, 1, 16, 16, true}, Layout{10, 10, 32, 320, true},
                    Layout{300, 200, 900, 180000, true}, Layout{1024, 768, 3072, 2359296, true},
                    Layout{5, 0, 16, 0, false}, Layout{5, -2, 16, -32, false}));

TEST(DibSection, CreateOverAnExistingSectionMakesANewOne) {
  cDIBSection section;
  ASSERT_TRUE(section.Create(10, 10));
  std::memset(section.DIBSectionBitsPtr(), 0xAB, 320);
  ASSERT_TRUE(section.Create(7, 3));
  EXPECT_EQ(section.Width(), 7);
  EXPECT_EQ(section.Height(), 3);
  EXPECT_EQ(section.bitmapInfo().bmiHeader.biSizeImage, 24 * 3);
  for (int i = 0; i < 24 * 3; ++i) ASSERT_EQ(section.DIBSectionBitsPtr()[i], 0) << i;
}

TEST(DibSection, ClearUpKeepsTheSize) {
  cDIBSection section;
  ASSERT_TRUE(section.Create(33, 9));
  section.ClearUp();
  EXPECT_EQ(section.DIBSectionBitsPtr(), nullptr);
  EXPECT_EQ(section.Width(), 33);
  EXPECT_EQ(section.Height(), 9);
  EXPECT_EQ(section.BytesPerScanLine(), 100);
  section.ClearUp();  // twice is harmless
  EXPECT_EQ(section.DIBSectionBitsPtr(), nullptr);
}

TEST(DibSection, OverflowsAreRuntimeErrors) {
  Reports reports;
  cDIBSection section;
  // 3 x 20000 bytes x 40000 rows is beyond 32 signed bits: CreateDIB reports
  // error 6 at its own code and makes nothing; Create then returns false.
  EXPECT_FALSE(section.Create(20000, 40000));
  ASSERT_EQ(reports.seen.size(), 1u);
  EXPECT_EQ(reports.seen[0].number, platform::err::kOverflow);
  EXPECT_EQ(reports.seen[0].location, cDIBSection::kLocCreateDIB);
  EXPECT_EQ(section.DIBSectionBitsPtr(), nullptr);
  EXPECT_EQ(section.Width(), 20000);

  // The property itself traps nothing: 3 x width + 3 beyond 32 bits reaches the caller.
  reports.seen.clear();
  EXPECT_FALSE(section.Create(800000000, 1));
  EXPECT_EQ(reports.seen.size(), 1u);
  try {
    (void)section.BytesPerScanLine();
    ADD_FAILURE() << "no overflow";
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.number, platform::err::kOverflow);
  }
}

// ------------------------------------------------------------------ pixels

// Asymmetric in both directions, so a flipped or mirrored copy differs.
QImage pattern(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, qRgb((x * 5 + y) % 256, (y * 3) % 256, (x * y + 17) % 256));
    }
  }
  return image.convertToFormat(format);
}

// Every pixel of the section against the picture's area at (left, top);
// pixels outside the picture must be zero.
void expectSectionHolds(const cDIBSection& section, const QImage& source, int left, int top) {
  const uint8_t* bits = section.DIBSectionBitsPtr();
  ASSERT_NE(bits, nullptr);
  const int stride = section.BytesPerScanLine();
  for (int y = 0; y < section.Height(); ++y) {
    const uint8_t* row = bits + int64_t(section.Height() - 1 - y) * stride;  // bottom row first
    for (int x = 0; x < section.Width(); ++x) {
      const int sx = left + x, sy = top + y;
      const bool inside = sx >= 0 && sy >= 0 && sx < source.width() && sy < source.height();
      const QRgb expected = inside ? source.pixel(sx, sy) : qRgb(0, 0, 0);
      const uint8_t* p = row + 3 * x;
      ASSERT_EQ(p[0], qBlue(expected)) << x << "," << y;
      ASSERT_EQ(p[1], qGreen(expected)) << x << "," << y;
      ASSERT_EQ(p[2], qRed(expected)) << x << "," << y;
    }
    for (int pad = 3 * section.Width(); pad < stride; ++pad) ASSERT_EQ(row[pad], 0);
  }
}

struct Source {
  const char* name;
  QImage image;
};

TEST(DibSection, CreateFromPictureTakesEveryDepthAs24Bits) {
  // A picture with a colour table, as palette captures are.
  QImage indexed = pattern(37, 11, QImage::Format_RGB32)
                       .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  // Large areas are converted in bands of rows on several cores.
  QImage largeIndexed = pattern(900, 700, QImage::Format_RGB32)
                            .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  const Source sources[] = {
      {"300 x 200, 32 bits", pattern(300, 200, QImage::Format_RGB32)},
      {"alpha", pattern(5, 3, QImage::Format_ARGB32)},
      {"premultiplied", pattern(6, 2, QImage::Format_ARGB32_Premultiplied)},
      {"24 bits", pattern(7, 5, QImage::Format_RGB888)},
      {"24 bits BGR", pattern(9, 4, QImage::Format_BGR888)},
      {"16 bits", pattern(13, 6, QImage::Format_RGB16)},
      {"palette", indexed},
      {"1 bit", pattern(19, 7, QImage::Format_Mono)},
      {"900 x 700, 32 bits", pattern(900, 700, QImage::Format_RGB32)},
      {"900 x 700, 16 bits", pattern(900, 700, QImage::Format_RGB16)},
      {"900 x 700, palette", largeIndexed},
  };
  Reports reports;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    cDIBSection section;
    section.CreateFromPicture(platform::makePicture(s.image));
    EXPECT_EQ(section.Width(), s.image.width());
    EXPECT_EQ(section.Height(), s.image.height());
    expectSectionHolds(section, s.image, 0, 0);
  }
  EXPECT_TRUE(reports.seen.empty());
}

TEST(DibSection, APictureIsCopiedOnlyWhenItsPixelsAreFirstRead) {
  const QImage image = pattern(30, 20, QImage::Format_RGB32);
  const platform::Picture picture = platform::makePicture(image);
  cDIBSection section;
  section.CreateFromPicture(picture);
  ASSERT_NE(section.UncopiedPicture(), nullptr);
  EXPECT_EQ(*section.UncopiedPicture(), picture);
  expectSectionHolds(section, image, 0, 0);
  EXPECT_EQ(section.UncopiedPicture(), nullptr);

  // An area drawn in lands on the whole picture, not under a later copy.
  cDIBSection drawnOver;
  drawnOver.CreateFromPicture(picture);
  const platform::Picture other = platform::makePicture(pattern(10, 10, QImage::Format_ARGB32));
  drawnOver.LoadPictureBlt(other, 0, 0, 10, 10, cDIBSection::SRCCOPY);
  const uint8_t* topLeft = drawnOver.DIBSectionBitsPtr() + 19 * drawnOver.BytesPerScanLine();
  EXPECT_EQ(topLeft[2], qRed(other.data()->image.pixel(0, 0)));
  const uint8_t* beyond = drawnOver.DIBSectionBitsPtr() + 3 * 20;  // bottom row, x = 20
  EXPECT_EQ(beyond[2], qRed(image.pixel(20, 19)));
  drawnOver.ClearUp();
  EXPECT_EQ(drawnOver.UncopiedPicture(), nullptr);
}

TEST(DibSection, LoadPictureBltCopiesTheSectionsSizeFromTheSourceOrigin) {
  const QImage image = pattern(40, 30, QImage::Format_RGB32);
  const platform::Picture picture = platform::makePicture(image);
  struct Case {
    int left, top, width, height;
  };
  // -1 stands for the section's own size; areas reaching past the picture
  // leave the rest of the section as it was.
  for (const Case& c :
       {Case{0, 0, -1, -1}, Case{5, 7, -1, -1}, Case{35, 25, -1, -1}, Case{-3, -2, -1, -1}}) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top);
    cDIBSection section;
    ASSERT_TRUE(section.Create(11, 9));
    section.LoadPictureBlt(picture, c.left, c.top, c.width, c.height, cDIBSection::SRCCOPY);
    expectSectionHolds(section, image, c.left, c.top);
  }

  // A large area, converted in bands, from inside a larger picture.
  const QImage large = pattern(1000, 800, QImage::Format_RGB32);
  cDIBSection banded;
  ASSERT_TRUE(banded.Create(900, 700));
  banded.LoadPictureBlt(platform::makePicture(large), 60, 130, -1, -1, cDIBSection::SRCCOPY);
  expectSectionHolds(banded, large, 60, 130);

  // An explicit smaller area copies only that much.
  cDIBSection section;
  ASSERT_TRUE(section.Create(4, 4));
  section.LoadPictureBlt(picture, 0, 0, 2, 3, cDIBSection::SRCCOPY);
  const QImage part = image.copy(0, 0, 2, 3);
  expectSectionHolds(section, part, 0, 0);
}

// Frame-sized memory is recycled between sections: what a section held before
// must not show through, neither in a new empty section nor in padding.
TEST(DibSection, RecycledMemoryComesBackClean) {
  const int width = 1001, height = 700;  // 3004 bytes a row: one byte of padding
  for (int round = 0; round < 3; ++round) {
    cDIBSection dirty;
    ASSERT_TRUE(dirty.Create(width, height));
    std::memset(dirty.DIBSectionBitsPtr(), 0xAB, size_t(dirty.BytesPerScanLine()) * height);
  }
  cDIBSection fresh;
  ASSERT_TRUE(fresh.Create(width, height));
  const uint8_t* bits = fresh.DIBSectionBitsPtr();
  for (size_t i = 0; i < size_t(fresh.BytesPerScanLine()) * height; ++i) ASSERT_EQ(bits[i], 0) << i;

  for (int round = 0; round < 3; ++round) {
    cDIBSection dirty;
    ASSERT_TRUE(dirty.Create(width, height));
    std::memset(dirty.DIBSectionBitsPtr(), 0xAB, size_t(dirty.BytesPerScanLine()) * height);
  }
  const QImage image = pattern(width, height, QImage::Format_RGB32);
  cDIBSection section;
  section.CreateFromPicture(platform::makePicture(image));
  expectSectionHolds(section, image, 0, 0);
}

TEST(DibSection, AnEmptyPictureLeavesAnEmptySection) {
  Reports reports;
  cDIBSection section;
  ASSERT_TRUE(section.Create(8, 8));
  section.CreateFromPicture(platform::Picture());
  EXPECT_EQ(section.DIBSectionBitsPtr(), nullptr);
  EXPECT_EQ(section.Width(), 0);
  EXPECT_EQ(section.Height(), 0);
  EXPECT_TRUE(reports.seen.empty());
}

TEST(DibSection, AnotherRasterOperationIsReportedAtItsCode) {
  Reports reports;
  cDIBSection section;
  ASSERT_TRUE(section.Create(2, 2));
  section.LoadPictureBlt(platform::makePicture(pattern(2, 2, QImage::Format_RGB32)), 0, 0, -1, -1,
                         0x00EE0086 /* SRCPAINT */);
  ASSERT_EQ(reports.seen.size(), 1u);
  EXPECT_EQ(reports.seen[0].number, 5);
  EXPECT_EQ(reports.seen[0].location, cDIBSection::kLocLoadPictureBlt);
}

}  // namespace
