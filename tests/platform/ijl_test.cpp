// The JPEG library layer: encoding from the caller's rows, its result codes
// and how it replaces files.
#include "platform/imaging/ijl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "platform/imaging/picture_test_seam.h"
#include "testsupport/scratch_mount.h"

namespace {

using platform::JPEG_CORE_PROPERTIES;

// Smooth in both directions (red grows to the right, green downwards), so it
// survives JPEG nearly unchanged while a flipped or mirrored copy does not.
QRgb expectedAt(int x, int y, int width, int height) {
  // Across a width of 64, x = 21 gives 255 * 21 / 63 = 85 and x = 63 gives 255. A width or height
  // of 1 would divide by zero, so that channel is then a flat 60.
  const int r = width > 1 ? 255 * x / (width - 1) : 60;
  const int g = height > 1 ? 255 * y / (height - 1) : 60;
  return qRgb(r, g, 128);
}

// Blue-green-red rows with `pad` bytes after each (filled with noise that
// must not show), bottom row first when bottomUp.
std::vector<uint8_t> bgrRows(int width, int height, int pad, bool bottomUp) {
  // Rows follow each other at this distance in bytes: width 5 with pad 1 gives 3 * 5 + 1 = 16.
  const int stride = 3 * width + pad;
  std::vector<uint8_t> bits(size_t(stride) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    // With height 16, bottom-up and stride 16, picture row 0 lands in the last row of the buffer,
    // at byte 15 * 16 = 240.
    uint8_t* row = bits.data() + size_t(bottomUp ? height - 1 - y : y) * stride;
    for (int x = 0; x < width; ++x) {
      const QRgb c = expectedAt(x, y, width, height);
      row[3 * x] = uint8_t(qBlue(c));
      row[3 * x + 1] = uint8_t(qGreen(c));
      row[3 * x + 2] = uint8_t(qRed(c));
    }
  }
  return bits;
}

// Largest difference of any channel between the file and the pattern.
int largestError(const QImage& decoded, int width, int height) {
  // The worst single channel counts, not an average, so one misplaced pixel is enough to show.
  // Callers compare the sizes first, since every position up to width and height is read from the
  // decoded image.
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb a = decoded.pixel(x, y), e = expectedAt(x, y, width, height);
      worst = std::max({worst, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                        std::abs(qBlue(a) - qBlue(e))});
    }
  }
  return worst;
}

// Ties a property record to its ijlInit and ijlFree calls, so each test gets the encoder released
// even when an ASSERT leaves early. The result of the init is kept for tests to check, as a
// constructor cannot return it.
class Record {
 public:
  Record() { initResult = platform::ijlInit(&props); }
  ~Record() { platform::ijlFree(&props); }
  // Describes the rows and the target as the writer does.
  void describe(const std::vector<uint8_t>& bits, int width, int height, int pad, bool bottomUp,
                const QByteArray& file) {
    // The record holds bare pointers. The path is kept as a member so that JPGFile stays valid
    // until write(); the pixel vector is not copied here and must be kept alive by the caller.
    path = file;
    props.DIBBytes = bits.data();
    props.DIBWidth = width;
    // The sign carries the row order: negative means the bottom row comes first. JPGHeight below
    // stays positive, so the two agree in size but not always in sign.
    props.DIBHeight = bottomUp ? -height : height;
    props.DIBPadBytes = pad;
    props.JPGFile = path.constData();
    props.JPGWidth = width;
    props.JPGHeight = height;
    props.jquality = 90;
  }
  int write() { return platform::ijlWrite(&props, platform::IJL_JFILE_WRITEWHOLEIMAGE); }
  JPEG_CORE_PROPERTIES props;
  int initResult;
  QByteArray path;
};

TEST(Ijl, InitFillsTheDefaults) {
  Record r;
  ASSERT_EQ(r.initResult, platform::IJL_OK);
  EXPECT_EQ(r.props.DIBColor, platform::IJL_DIB_BGR);
  EXPECT_EQ(r.props.JPGSubsampling, platform::IJL_DEFAULT_SUBSAMPLING);
  EXPECT_EQ(r.props.jquality, 75);
  EXPECT_NE(r.props.encoder, nullptr);
  // The Record's destructor frees the same record again, so ijlFree must accept one whose encoder
  // is already null.
  EXPECT_EQ(platform::ijlFree(&r.props), platform::IJL_OK);
  EXPECT_EQ(r.props.encoder, nullptr);
}

struct Shape {
  int width, height, pad;
  bool bottomUp;
  platform::IJL_SUBSAMPLING subsampling;
};

class IjlEncodes : public testing::TestWithParam<Shape> {};

TEST_P(IjlEncodes, TheFileShowsTheRowsTheRightWayRound) {
  const Shape& s = GetParam();
  QTemporaryDir dir;
  const std::vector<uint8_t> bits = bgrRows(s.width, s.height, s.pad, s.bottomUp);
  Record r;
  r.describe(bits, s.width, s.height, s.pad, s.bottomUp,
             QFile::encodeName(dir.filePath(QStringLiteral("out.jpg"))));
  // Set after describe(), which leaves this field at its default from ijlInit.
  r.props.JPGSubsampling = s.subsampling;
  ASSERT_EQ(r.write(), platform::IJL_OK);

  const QImage decoded(dir.filePath(QStringLiteral("out.jpg")), "jpeg");
  // Must hold before largestError runs, which reads pixels by the shape's size and not by the
  // decoded image's.
  ASSERT_EQ(decoded.size(), QSize(s.width, s.height));
  // A few steps of the steepest gradient (4 pixels wide); a flipped or
  // mirrored picture is wrong by 200 or more.
  EXPECT_LE(largestError(decoded, s.width, s.height), 48);
}

// Apart from the last shape, the padding fills each row to a multiple of 4 bytes: width 5 takes 15
// + 1 = 16, width 63 takes 189 + 3 = 192. The last has rows of 192 + 17 = 209 bytes, so the
// encoder must use the pad as given and not work out an alignment. Width 1 covers the flat red
// channel.
INSTANTIATE_TEST_SUITE_P(Shapes, IjlEncodes,
                         testing::Values(Shape{1, 16, 1, true, platform::IJL_420},
                                         Shape{4, 16, 0, true, platform::IJL_420},
                                         Shape{5, 16, 1, true, platform::IJL_420},
                                         Shape{6, 16, 2, true, platform::IJL_420},
                                         Shape{7, 16, 3, true, platform::IJL_420},
                                         Shape{64, 48, 0, true, platform::IJL_420},
                                         Shape{64, 48, 0, false, platform::IJL_420},
                                         Shape{63, 47, 3, true, platform::IJL_444},
                                         Shape{63, 47, 3, true, platform::IJL_422},
                                         Shape{64, 48, 17, false, platform::IJL_420}));

TEST(Ijl, EveryFailureHasItsOwnCode) {
  QTemporaryDir dir;
  const std::vector<uint8_t> bits = bgrRows(8, 8, 0, true);
  const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("x.jpg")));
  // Both pictures are static so that the spoil functions can take their addresses without
  // capturing them. This one is a single column wider than the 8 by 8 record.
  static const platform::Picture wider = platform::makePicture(QImage(9, 8, QImage::Format_RGB32));
  static const platform::Picture empty;
  struct Case {
    const char* what;
    std::function<void(JPEG_CORE_PROPERTIES&)> spoil;
    int code;
  };
  // Each case starts from a record that would succeed and spoils one thing. The zero sizes are set
  // on both the DIB and the JPG side, so that a mismatch between the two is not what gets them
  // refused.
  const Case cases[] = {
      {"no pixels", [](auto& p) { p.DIBBytes = nullptr; }, platform::IJL_NO_PIXELS},
      {"zero width", [](auto& p) { p.DIBWidth = p.JPGWidth = 0; }, platform::IJL_INVALID_SIZE},
      {"zero height", [](auto& p) { p.DIBHeight = p.JPGHeight = 0; }, platform::IJL_INVALID_SIZE},
      {"sizes differ", [](auto& p) { p.JPGWidth = 9; }, platform::IJL_INVALID_SIZE},
      {"source of another size", [](auto& p) { p.DIBSource = &wider; }, platform::IJL_INVALID_SIZE},
      {"empty source", [](auto& p) { p.DIBSource = &empty; }, platform::IJL_INVALID_SIZE},
      {"negative pad", [](auto& p) { p.DIBPadBytes = -1; }, platform::IJL_INVALID_PADDING},
      {"quality 0", [](auto& p) { p.jquality = 0; }, platform::IJL_INVALID_QUALITY},
      {"quality 101", [](auto& p) { p.jquality = 101; }, platform::IJL_INVALID_QUALITY},
      {"subsampling", [](auto& p) { p.JPGSubsampling = platform::IJL_SUBSAMPLING(9); },
       platform::IJL_INVALID_COLOUR},
      {"no file", [](auto& p) { p.JPGFile = nullptr; }, platform::IJL_NO_FILE_NAME},
      {"empty file name", [](auto& p) { p.JPGFile = ""; }, platform::IJL_NO_FILE_NAME},
  };
  std::set<int> codes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r;
    r.describe(bits, 8, 8, 0, true, target);
    c.spoil(r.props);
    EXPECT_EQ(r.write(), c.code);
    // A refused call must not even create the target. Since nothing is written, the cases can
    // share one file name.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.jpg"))));
    codes.insert(c.code);
  }
  // The set drops duplicates: five cases share the size code, two the quality code and two the
  // file name code, while pixels, padding and colour have one each.
  EXPECT_EQ(codes.size(), 6u);  // the twelve cases above have six causes
  for (int code : codes) EXPECT_LT(code, 0);

  Record r;
  r.describe(bits, 8, 8, 0, true, target);
  EXPECT_EQ(platform::ijlWrite(&r.props, 4), platform::IJL_UNSUPPORTED_IOTYPE);
  EXPECT_EQ(platform::ijlWrite(nullptr, platform::IJL_JFILE_WRITEWHOLEIMAGE),
            platform::IJL_INVALID_RECORD);
  // This record never went through ijlInit. It has pixels, so their absence cannot be the reason
  // for the refusal.
  JPEG_CORE_PROPERTIES fresh;
  fresh.DIBBytes = bits.data();
  EXPECT_EQ(platform::ijlWrite(&fresh, platform::IJL_JFILE_WRITEWHOLEIMAGE),
            platform::IJL_NOT_INITIALISED);
}

TEST(Ijl, AnImageTheFormatCannotHoldFailsWithoutEndingTheProcess) {
  QTemporaryDir dir;
  // One row of 70000 pixels passes the plain size checks, so the failure arises in the encoder
  // itself and has to come back as a result code.
  const int width = 70000;  // beyond the 65535 a JPEG file can describe
  const std::vector<uint8_t> bits = bgrRows(width, 1, 0, true);
  Record r;
  r.describe(bits, width, 1, 0, true, QFile::encodeName(dir.filePath(QStringLiteral("w.jpg"))));
  EXPECT_EQ(r.write(), platform::IJL_ENCODE_FAILED);
  // The folder must be empty: neither the target nor a partly written helper file may remain.
  EXPECT_TRUE(testsupport::folderEntries(dir.path()).isEmpty());
}

// A file that cannot be opened and an empty file both give an empty array. The callers compare
// with bytes that are not empty, so either one fails their check.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Ijl, ReplacesAFileOnlyWithACompleteOne) {
  // Noise: it compresses to far more than the small disk below holds.
  std::vector<uint8_t> bits(320 * 3 * 240);
  uint32_t seed = 12345;
  for (uint8_t& b : bits) {
    seed = seed * 1103515245 + 12345;
    // The top byte is taken because the low bits of such a generator repeat after few steps and
    // would compress better.
    b = uint8_t(seed >> 24);
  }
  // Short enough to fit on the small disk, so there is an old file to lose when the new one does
  // not fit.
  const QByteArray oldBytes(3000, 'o');

  {  // a plain replacement
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.jpg"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(oldBytes);
    old.close();
    Record r;
    r.describe(bits, 320, 240, 0, true, QFile::encodeName(path));
    ASSERT_EQ(r.write(), platform::IJL_OK);
    // FF D8 are the two bytes every JPEG file starts with, so the old content of letters is gone.
    EXPECT_TRUE(contents(path).startsWith("\xFF\xD8"));
    EXPECT_EQ(testsupport::folderEntries(dir.path()), QStringList{QStringLiteral("shot.jpg")});
  }

  struct Case {
    const char* what;
    bool readOnly;
    int code;
  };
  // The two failures come at different stages: on the full disk a file can be opened but not
  // filled, in the read-only folder it cannot be opened for writing at all. The old file must
  // survive both, with nothing beside it.
  for (const Case& c : {Case{"full disk", false, platform::IJL_FILE_WRITE_FAILED},
                        Case{"read-only folder", true, platform::IJL_FILE_OPEN_FAILED}}) {
    SCOPED_TRACE(c.what);
    testsupport::ScratchMount mount(8);  // the image needs far more than 8 KiB
    // Mounting needs rights that not every machine grants. The skip leaves the whole test, but the
    // plain replacement above has been checked by then.
    if (!mount.mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error().toStdString();
    }
    const QString path = mount.path() + QStringLiteral("/shot.jpg");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    ASSERT_EQ(old.write(oldBytes), oldBytes.size());
    old.close();
    // Only now, since the old file has to be written while the folder still allows it.
    if (c.readOnly) {
      ASSERT_TRUE(mount.makeReadOnly());
    }
    Record r;
    r.describe(bits, 320, 240, 0, true, QFile::encodeName(path));
    EXPECT_EQ(r.write(), c.code);
    EXPECT_EQ(contents(path), oldBytes);
    EXPECT_EQ(testsupport::folderEntries(mount.path()), QStringList{QStringLiteral("shot.jpg")});
  }
}

TEST(Ijl, TheHookSeesEachCallAndCanAnswerIt) {
  std::vector<std::string> calls;
  platform::setIjlCallHook([&](const char* call, const JPEG_CORE_PROPERTIES&) {
    calls.emplace_back(call);
    // A value from the hook becomes the result of the call and the real function does not run;
    // nullopt lets the call go on. So ijlInit is answered with -42, while ijlFree does its own
    // work.
    return call == std::string("ijlInit") ? std::optional<int>(-42) : std::nullopt;
  });
  JPEG_CORE_PROPERTIES props;
  EXPECT_EQ(platform::ijlInit(&props), -42);
  // The real init never ran, so no encoder was made, and the ijlFree below has to cope with a null
  // one.
  EXPECT_EQ(props.encoder, nullptr);
  EXPECT_EQ(platform::ijlFree(&props), platform::IJL_OK);
  // The hook refers to the local list of calls, so it must be removed before this test ends; later
  // ijl calls would otherwise write to a list that is gone.
  platform::setIjlCallHook({});
  EXPECT_EQ(calls, (std::vector<std::string>{"ijlInit", "ijlFree"}));
}

}  // namespace

// A save's encode started ahead writes the very file the write would have
// encoded itself, and only for the picture and quality it was started for.
TEST(Ijl, AnEncodeStartedAheadServesOnlyItsOwnPictureAndQuality) {
  const QTemporaryDir dir;
  // The tint is applied with an exclusive or: 0x00FF00 turns each green value g into 255 - g. The
  // two pictures thus have the same size and differ only in their pixels, so size alone cannot
  // tell them apart.
  auto pictureOf = [](QRgb tint) {
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, expectedAt(x, y, image.width(), image.height()) ^ tint);
    return platform::makePicture(image);
  };
  const platform::Picture shown = pictureOf(0), other = pictureOf(0x00FF00);
  auto fileOf = [&](const platform::Picture& picture, int quality, const QString& name,
                    const platform::Picture* ahead) {
    // Declared before the record and alive until the lambda returns, so an encode started ahead is
    // still there when write() runs.
    platform::JpegEncodeAhead encodeAhead;
    // Started at quality 90 whatever quality the write asks for, which is how the last check gets
    // its mismatch.
    if (ahead) encodeAhead.Start(*ahead, 90);
    // A null DIBBytes is refused, so zero-filled rows of the right size are passed; the picture
    // itself is handed over as DIBSource.
    const std::vector<uint8_t> unused(size_t(3 * picture.Width() * picture.Height()));
    Record r;
    r.describe(unused, picture.Width(), picture.Height(), 0, true,
               QFile::encodeName(dir.filePath(name)));
    r.props.DIBSource = &picture;
    r.props.jquality = quality;
    EXPECT_EQ(r.write(), platform::IJL_OK) << name.toStdString();
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray plain = fileOf(shown, 90, "plain.jpg", nullptr);
  // Two failed reads would both be empty and compare equal, so the reference must hold something.
  ASSERT_FALSE(plain.isEmpty());
  EXPECT_EQ(fileOf(shown, 90, "ahead.jpg", &shown), plain);
  // An encode of the wrong picture must not be used: the file has to equal the one made for this
  // picture with nothing started ahead. The next line asks the same for quality 75 against an
  // encode at 90.
  EXPECT_EQ(fileOf(other, 90, "other.jpg", &shown), fileOf(other, 90, "other-plain.jpg", nullptr));
  EXPECT_EQ(fileOf(shown, 75, "q75.jpg", &shown), fileOf(shown, 75, "q75-plain.jpg", nullptr));
}
