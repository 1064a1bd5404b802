// The one JPEG encoder: a file encoded in strips on several threads and
// joined decodes to exactly what one TurboJPEG encode of the whole picture
// gives, at every size that cuts the strips differently, whether it comes
// from the picture's own rows (the command line, and Save As through the
// library layer's DIBSource) or from 24-bit rows lying bottom row first.
#include "platform/imaging/jpeg_file.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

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

// TurboJPEG alone, the whole picture in one call, at the library layer's
// default subsampling.
QImage wholeEncode(const QImage& image) {
  const QImage rows = image.convertToFormat(QImage::Format_RGB888);
  const std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  if (tjCompress2(encoder.get(), rows.constBits(), rows.width(), int(rows.bytesPerLine()),
                  rows.height(), TJPF_RGB, &bytes, &size, TJSAMP_420, 90, 0) != 0) {
    tjFree(bytes);
    return {};
  }
  const QImage decoded = QImage::fromData(bytes, int(size), "JPEG");
  tjFree(bytes);
  return decoded;
}

// Through the library layer: the picture's 24-bit bottom-up copy, or the
// picture itself as the copy's source.
QImage libraryEncode(const QImage& image, const QString& path, bool fromSource) {
  const QImage top = image.convertToFormat(QImage::Format_BGR888);
  const QImage bottomUp = top.mirrored(false, true);
  const platform::Picture picture = platform::makePicture(image);
  platform::JPEG_CORE_PROPERTIES record{};
  if (platform::ijlInit(&record) != platform::IJL_OK) return {};
  record.DIBBytes = bottomUp.constBits();
  record.DIBSource = fromSource ? &picture : nullptr;
  record.DIBWidth = record.JPGWidth = image.width();
  record.DIBHeight = -image.height();
  record.JPGHeight = image.height();
  record.DIBPadBytes = int(bottomUp.bytesPerLine()) - 3 * image.width();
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
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    const QImage image = noise(size.width(), size.height());
    const QImage whole = wholeEncode(image).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(whole.size(), size);
    const QString path = dir.filePath(QStringLiteral("strips.jpg"));
    platform::SaveJpegPicture(platform::makePicture(image), path, 90);
    EXPECT_EQ(QImage(path, "JPEG").convertToFormat(QImage::Format_RGB32), whole) << "own rows";
    EXPECT_EQ(libraryEncode(image, path, false).convertToFormat(QImage::Format_RGB32), whole)
        << "bottom-up rows";
    EXPECT_EQ(libraryEncode(image, path, true).convertToFormat(QImage::Format_RGB32), whole)
        << "the rows' source";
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
