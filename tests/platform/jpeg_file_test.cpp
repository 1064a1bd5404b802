// A picture saved as JPEG from its own rows: the file, encoded in strips on
// several threads and joined, decodes to exactly what one encoder writing the
// whole picture gives, at every size that cuts the strips differently.
#include "platform/imaging/jpeg_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/core/errors.h"
#include "platform/imaging/ijl.h"
#include "platform/imaging/picture_test_seam.h"

namespace {

// Grainy gradients: every strip's blocks carry detail of their own.
QImage noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  uint32_t state = 99;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = int(state >> 26) - 32;
      image.setPixel(x, y,
                     qRgb(std::clamp(x * 255 / width + grain, 0, 255),
                          std::clamp(y * 255 / height - grain, 0, 255), 128 + grain));
    }
  }
  return image;
}

// The same picture through the JPEG library layer: one encoder, whole.
QImage wholeEncode(const QImage& image, const QString& path) {
  const QImage rows = image.convertToFormat(QImage::Format_RGB888);  // bytes red, green, blue
  platform::JPEG_CORE_PROPERTIES record{};
  if (platform::ijlInit(&record) != platform::IJL_OK) return {};
  record.DIBBytes = rows.constBits();
  record.DIBWidth = record.JPGWidth = rows.width();
  record.DIBHeight = record.JPGHeight = rows.height();
  record.DIBPadBytes = int(rows.bytesPerLine()) - 3 * rows.width();
  record.DIBColor = platform::IJL_DIB_RGB;
  const QByteArray name = QFile::encodeName(path);
  record.JPGFile = name.constData();
  record.jquality = 90;
  const int result = platform::ijlWrite(&record, platform::IJL_JFILE_WRITEWHOLEIMAGE);
  platform::ijlFree(&record);
  return result == platform::IJL_OK ? QImage(path, "JPEG") : QImage();
}

TEST(JpegFile, StripsDecodeExactlyAsOneWholeEncodeAtEverySize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // One pixel; less than an MCU; 4:2:0 MCU rows that do not split evenly;
  // a strip shorter than the others at the bottom; a few MCU rows only; a
  // tall, narrow picture.
  const QSize sizes[] = {{1, 1}, {15, 17}, {640, 480}, {1001, 777}, {3000, 40}, {48, 2050}};
  for (const QSize size : sizes) {
    const QImage image = noise(size.width(), size.height());
    const QString strips = dir.filePath(QStringLiteral("strips.jpg"));
    platform::SaveJpegPicture(platform::makePicture(image), strips, 90);
    const QImage joined(strips, "JPEG");
    const QImage whole = wholeEncode(image, dir.filePath(QStringLiteral("whole.jpg")));
    ASSERT_FALSE(whole.isNull());
    ASSERT_EQ(joined.size(), size);
    EXPECT_EQ(joined.convertToFormat(QImage::Format_RGB32),
              whole.convertToFormat(QImage::Format_RGB32))
        << size.width() << "x" << size.height();
  }
}

TEST(JpegFile, AFileThatCannotBeWrittenSaysWhy) {
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("no/such/folder/shot.jpg"));
  try {
    platform::SaveJpegPicture(platform::makePicture(noise(32, 32)), missing, 90);
    FAIL() << "saved into a folder that does not exist";
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.number, platform::err::kPathFileAccess);
    EXPECT_TRUE(e.description.contains(QStringLiteral("No such file or directory")))
        << e.description.toStdString();
  }
  EXPECT_THROW(platform::SaveJpegPicture(platform::Picture(), dir.filePath("empty.jpg"), 90),
               platform::RuntimeError);
}

}  // namespace
