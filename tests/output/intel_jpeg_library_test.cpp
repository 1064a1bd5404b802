// WriteJpegFile: how it describes a section to the library, the files it
// writes and the messages it shows when the library fails.
#include "output/intel_jpeg_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "output/dib_section.h"
#include "platform/core/errors.h"
#include "platform/imaging/ijl.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/app.h"
#include "platform/runtime/msgbox.h"
#include "testsupport/scratch_mount.h"

namespace {

using platform::JPEG_CORE_PROPERTIES;

// Records message boxes, error reports and library calls while it lives.
class Observer {
 public:
  Observer() {
    platform::setMsgBoxResponder([this](const platform::MsgBoxCall& call) {
      boxes.push_back(call);
      return platform::IDOK;
    });
    platform::setErrorReporter([this](int32_t number, int32_t location, const QString&) {
      reports.emplace_back(number, location);
    });
    platform::setIjlCallHook([this](const char* call, const JPEG_CORE_PROPERTIES& record) {
      calls.emplace_back(call);
      if (call == std::string("ijlWrite")) {
        written = record;
        // The name points into the caller's buffer, which is gone once the call returns.
        writtenFile = QByteArray(record.JPGFile);
      }
      if (call == std::string("ijlInit")) return initResult;
      return std::optional<int>();
    });
  }
  ~Observer() {
    platform::setMsgBoxResponder({});
    platform::setErrorReporter({});
    platform::setIjlCallHook({});
  }
  std::vector<platform::MsgBoxCall> boxes;
  std::vector<std::pair<int32_t, int32_t>> reports;
  std::vector<std::string> calls;
  std::optional<JPEG_CORE_PROPERTIES> written;  // the record as ijlWrite got it
  QByteArray writtenFile;                       // its JPGFile, copied during the call
  std::optional<int> initResult;                // set to make ijlInit fail
};

using Calls = std::vector<std::string>;

// Asymmetric and smooth: red grows to the right, green downwards, so JPEG
// keeps it close while a flipped or mirrored copy is wrong by 200 or more.
QImage pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y,
                     qRgb(width > 1 ? 255 * x / (width - 1) : 80,
                          height > 1 ? 255 * y / (height - 1) : 80, 100));
    }
  }
  return image;
}

int largestError(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return worst;
}

struct Width {
  int width;
  int pad;
};

class WriteJpegWidths : public testing::TestWithParam<Width> {};

TEST_P(WriteJpegWidths, DescribesThePaddingAndWritesThePicture) {
  const auto [width, pad] = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("shot.jpg"));
  const QImage image = pattern(width, 24);
  cDIBSection section;
  section.CreateFromPicture(platform::makePicture(image));

  Observer observer;
  EXPECT_TRUE(mIntelJPEGLibrary::WriteJpegFile(section, path, 90));
  ASSERT_TRUE(observer.written.has_value());
  EXPECT_EQ(observer.written->DIBPadBytes, pad);
  // The library read the picture's own rows: no 24-bit copy was made.
  ASSERT_NE(section.UncopiedPicture(), nullptr);
  EXPECT_EQ(observer.written->DIBSource, section.UncopiedPicture());
  EXPECT_EQ(observer.written->DIBBytes, section.UncopiedBitsPtr());
  EXPECT_TRUE(observer.boxes.empty());
  EXPECT_TRUE(observer.reports.empty());

  const QImage decoded(path, "jpeg");
  ASSERT_EQ(decoded.size(), image.size());
  EXPECT_LE(largestError(decoded, image), 48) << "upside down or mirrored";
}

INSTANTIATE_TEST_SUITE_P(Pads, WriteJpegWidths,
                         testing::Values(Width{1, 1}, Width{4, 0}, Width{5, 1}, Width{6, 2},
                                         Width{7, 3}, Width{64, 0}));

// The library reads a picture's own rows where the section has not copied
// them; the file is the one the section's 24-bit copy gives, in every layout
// a picture may have.
TEST(WriteJpegFile, ThePicturesOwnRowsWriteTheFileTheCopyWould) {
  QTemporaryDir dir;
  QImage translucent = pattern(37, 21).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < translucent.height(); ++y)
    for (int x = 0; x < translucent.width(); ++x)
      translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xFFFFFF) | uint32_t(x * 7) << 24);
  const QImage::Format formats[] = {
      QImage::Format_RGB32,    QImage::Format_ARGB32,  QImage::Format_ARGB32_Premultiplied,
      QImage::Format_RGBA8888, QImage::Format_RGB888,  QImage::Format_BGR888,
      QImage::Format_RGB16,    QImage::Format_Indexed8};
  for (const QImage::Format format : formats) {
    SCOPED_TRACE(int(format));
    const platform::Picture picture = platform::makePicture(translucent.convertToFormat(format));
    const auto written = [&](bool copyFirst) {
      const QString path =
          dir.filePath(copyFirst ? QStringLiteral("copy.jpg") : QStringLiteral("own.jpg"));
      cDIBSection section;
      section.CreateFromPicture(picture);
      if (copyFirst) section.DIBSectionBitsPtr();
      EXPECT_EQ(section.UncopiedPicture() == nullptr, copyFirst);
      EXPECT_TRUE(mIntelJPEGLibrary::WriteJpegFile(section, path, 90));
      return QImage(path, "jpeg").convertToFormat(QImage::Format_RGB32);
    };
    const QImage own = written(false);
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own, written(true));
  }
}

TEST(WriteJpegFile, DescribesTheSectionToTheLibrary) {
  QTemporaryDir dir;
  // A name beyond plain ASCII reaches the library in the system's narrow encoding.
  const QString path = dir.filePath(QStringLiteral("Aufnahme ä.jpg"));
  cDIBSection section;
  ASSERT_TRUE(section.Create(640, 480));

  Observer observer;
  ASSERT_TRUE(mIntelJPEGLibrary::WriteJpegFile(section, path, 90));
  EXPECT_EQ(observer.calls, (Calls{"ijlInit", "ijlWrite", "ijlFree"}));
  const JPEG_CORE_PROPERTIES& r = *observer.written;
  EXPECT_EQ(r.DIBBytes, section.DIBSectionBitsPtr());
  EXPECT_EQ(r.DIBWidth, 640);
  EXPECT_EQ(r.DIBHeight, -480);
  EXPECT_EQ(r.DIBPadBytes, 0);
  EXPECT_EQ(r.JPGWidth, 640);
  EXPECT_EQ(r.JPGHeight, 480);
  EXPECT_EQ(r.jquality, 90);
  EXPECT_EQ(observer.writtenFile, QFile::encodeName(path));
  // What ijlInit chose stays as it chose it.
  EXPECT_EQ(r.DIBColor, platform::IJL_DIB_BGR);
  EXPECT_EQ(r.JPGSubsampling, platform::IJL_DEFAULT_SUBSAMPLING);
  EXPECT_EQ(QImage(path, "jpeg").size(), QSize(640, 480));
}

TEST(WriteJpegFile, AFailedInitShowsItsCodeAndGoesNoFurther) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("shot.jpg"));
  cDIBSection section;
  section.CreateFromPicture(platform::makePicture(pattern(8, 8)));

  for (const int code : {-7, 3}) {
    Observer observer;
    observer.initResult = code;
    EXPECT_FALSE(mIntelJPEGLibrary::WriteJpegFile(section, path, 90));
    EXPECT_EQ(observer.calls, Calls{"ijlInit"});
    ASSERT_EQ(observer.boxes.size(), 1u);
    EXPECT_EQ(observer.boxes[0].prompt,
              QStringLiteral("Failed to initialise the IJL library: ") + QString::number(code));
    EXPECT_EQ(observer.boxes[0].style, 48);
    EXPECT_EQ(observer.boxes[0].title, platform::App::Title());
    EXPECT_TRUE(observer.reports.empty());
  }
  EXPECT_FALSE(QFile::exists(path));
}

TEST(WriteJpegFile, AFailedWriteShowsItsMessageAndFreesTheLibrary) {
  QTemporaryDir dir;
  cDIBSection picture;
  picture.CreateFromPicture(platform::makePicture(pattern(8, 8)));
  cDIBSection empty;  // no pixels, no size: described unchanged, refused by the library

  struct Case {
    const char* what;
    cDIBSection& section;
    QString path;
  };
  const Case cases[] = {
      {"no such folder", picture, dir.filePath(QStringLiteral("missing/shot.jpg"))},
      {"a folder", picture, dir.path()},
      {"empty section", empty, dir.filePath(QStringLiteral("empty.jpg"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observer observer;
    EXPECT_FALSE(mIntelJPEGLibrary::WriteJpegFile(c.section, c.path, 90));
    EXPECT_EQ(observer.calls, (Calls{"ijlInit", "ijlWrite", "ijlFree"}));
    ASSERT_EQ(observer.boxes.size(), 1u);
    EXPECT_EQ(observer.boxes[0].prompt, QStringLiteral("Failed to save to JPG"));
    EXPECT_EQ(observer.boxes[0].style, 48);
    EXPECT_EQ(observer.boxes[0].title, platform::App::Title());
  }
  EXPECT_TRUE(testsupport::folderEntries(dir.path()).isEmpty());
}

TEST(WriteJpegFile, AnOverflowIsReportedAtItsCode) {
  QTemporaryDir dir;
  cDIBSection section;
  Observer observer;
  EXPECT_FALSE(section.Create(800000000, 1));  // too wide: the row length overflows
  observer.reports.clear();

  EXPECT_FALSE(
      mIntelJPEGLibrary::WriteJpegFile(section, dir.filePath(QStringLiteral("x.jpg")), 90));
  ASSERT_EQ(observer.reports.size(), 1u);
  EXPECT_EQ(observer.reports[0],
            std::make_pair(platform::err::kOverflow, mIntelJPEGLibrary::kLocWriteJpegFile));
  EXPECT_TRUE(observer.boxes.empty());
  EXPECT_EQ(observer.calls, (Calls{"ijlInit", "ijlFree"}));
}

}  // namespace
