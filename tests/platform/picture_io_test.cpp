// Picture files in and out, and the clipboard seen from another program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_seam.h"
#include "testsupport/clipboard_paste.h"
#include "testsupport/scratch_mount.h"

namespace {

using platform::Picture;
using platform::RuntimeError;

QString fixture(const char* name) {
  if (!name) return QString();
  return QStringLiteral(PIXORRA_TEST_FIXTURES "/pictures/") + QString::fromLatin1(name);
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The error number a call raises; 0 when it raises none.
template <class Call>
int errorOf(Call&& call) {
  try {
    call();
  } catch (const RuntimeError& e) {
    return e.number;
  }
  return 0;
}

bool near(QRgb actual, QRgb expected, int tolerance) {
  return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
         std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// The fixtures' four quarters, sampled away from the edges between them.
void expectQuarters(const QImage& image, int tolerance) {
  ASSERT_EQ(image.size(), QSize(32, 32));
  EXPECT_PRED3(near, image.pixel(4, 4), qRgb(255, 0, 0), tolerance) << "top-left";
  EXPECT_PRED3(near, image.pixel(27, 4), qRgb(0, 255, 0), tolerance) << "top-right";
  EXPECT_PRED3(near, image.pixel(4, 27), qRgb(0, 0, 255), tolerance) << "bottom-left";
  EXPECT_PRED3(near, image.pixel(27, 27), qRgb(255, 255, 0), tolerance) << "bottom-right";
}

// ---------------------------------------------------------------- reading

struct GoodFile {
  const char* name;
  int tolerance;
};

class LoadGoodPicture : public testing::TestWithParam<GoodFile> {};

TEST_P(LoadGoodPicture, ReadsThePictureTheRightWayRound) {
  const Picture picture = platform::LoadPicture(fixture(GetParam().name));
  ASSERT_NE(picture.Handle(), 0u);
  EXPECT_EQ(picture.Width(), 32);
  EXPECT_EQ(picture.Height(), 32);
  expectQuarters(picture.data()->image, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoadGoodPicture,
                         testing::Values(GoodFile{"quarters.bmp", 0}, GoodFile{"quarters8.bmp", 0},
                                         GoodFile{"quarters.gif", 0}, GoodFile{"quarters.jpg", 12},
                                         GoodFile{"quarters.png", 0}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

TEST(LoadPicture, WithoutPathGivesTheEmptyPicture) {
  EXPECT_EQ(platform::LoadPicture().Handle(), 0u);
}

struct BadFile {
  const char* name;
  int number;
};

class LoadBadPicture : public testing::TestWithParam<BadFile> {};

TEST_P(LoadBadPicture, RaisesACleanError) {
  EXPECT_EQ(errorOf([&] { platform::LoadPicture(fixture(GetParam().name)); }), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoadBadPicture,
    testing::Values(BadFile{"missing.bmp", platform::err::kFileNotFound},
                    BadFile{nullptr, platform::err::kFileNotFound},
                    BadFile{"../pictures", platform::err::kPathFileAccess},
                    BadFile{"empty.bmp", platform::err::kInvalidPicture},
                    BadFile{"not_a_picture.bmp", platform::err::kInvalidPicture},
                    BadFile{"make_pictures.py", platform::err::kInvalidPicture},
                    BadFile{"truncated.bmp", platform::err::kInvalidPicture},
                    BadFile{"truncated.gif", platform::err::kInvalidPicture},
                    BadFile{"truncated.jpg", platform::err::kInvalidPicture},
                    BadFile{"truncated.png", platform::err::kInvalidPicture},
                    BadFile{"huge_header.bmp", platform::err::kInvalidPicture},
                    BadFile{"huge_header.png", platform::err::kInvalidPicture},
                    BadFile{"bomb.bmp", platform::err::kInvalidPicture},
                    BadFile{"bomb.gif", platform::err::kInvalidPicture}),
    [](const auto& info) {
      if (!info.param.name) return std::string("no_name");
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// A size in KiB that the kernel keeps for this process, such as VmHWM (peak
// resident size) or VmSize (address space).
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  const std::string key = field + ':';
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

long peakResidentKiB() { return statusKiB("VmHWM"); }

// Loads in a child process, so that the peak memory belongs to this load
// alone. Returns {error number, growth of the peak resident size in KiB}.
std::pair<int, long> loadInChild(const QString& path) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // A reader that blocks or reads without end fails the case instead of
    // hanging the test or exhausting the machine.
    ::alarm(20);
    // The limit is on what the load adds to the address space mapped so far,
    // which AddressSanitizer's shadow memory alone makes terabytes.
    const rlim_t limit = (rlim_t(statusKiB("VmSize")) << 10) + (rlim_t(3) << 30);
    const rlimit memory{limit, limit};
    ::setrlimit(RLIMIT_AS, &memory);
    std::ofstream("/proc/self/clear_refs") << "5";  // peak := current
    const long before = peakResidentKiB();
    int number = -2;  // anything but a run-time error, such as running out of memory
    try {
      number = errorOf([&] { platform::LoadPicture(path); });
    } catch (...) {
    }
    const long result[2] = {number, peakResidentKiB() - before};
    const ssize_t written = ::write(fds[1], result, sizeof result);
    ::_exit(written == sizeof result ? 0 : 1);
  }
  ::close(fds[1]);
  long result[2] = {-1, -1};
  const ssize_t got = ::read(fds[0], result, sizeof result);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got != sizeof result) return {-1, -1};
  return {int(result[0]), result[1]};
}

TEST(LoadPicture, RefusesAbsurdSizesWithoutAllocatingThem) {
  platform::LoadPicture(fixture("quarters.gif"));  // image readers loaded before the fork
  for (const char* name : {"huge_header.bmp", "huge_header.png", "bomb.bmp", "bomb.gif"}) {
    SCOPED_TRACE(name);
    const auto [number, growthKiB] = loadInChild(fixture(name));
    EXPECT_EQ(number, platform::err::kInvalidPicture);
    EXPECT_GE(growthKiB, 0);
    EXPECT_LT(growthKiB, 16 * 1024) << "the refused picture's pixels were allocated";
  }
}

// Special files are refused before a byte is read: a pipe would block the
// program until someone writes to it, and a device or a kernel file never ends.
TEST(LoadPicture, RefusesSpecialFilesWithoutReadingThem) {
  QTemporaryDir dir;
  const QString pipe = dir.filePath(QStringLiteral("pipe.jpg"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString socketPath = dir.filePath(QStringLiteral("socket.bmp"));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray socketName = QFile::encodeName(socketPath);
  ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
  std::copy(socketName.begin(), socketName.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const QString linkToZero = dir.filePath(QStringLiteral("zero.bmp"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), linkToZero));

  for (const QString& path : {pipe, socketPath, linkToZero, QStringLiteral("/dev/zero"),
                              QStringLiteral("/dev/urandom"), QStringLiteral("/dev/null"),
                              QStringLiteral("/proc/self/status"), QStringLiteral("/proc/kmsg"),
                              QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")}) {
    if (!QFileInfo::exists(path)) continue;
    SCOPED_TRACE(path.toStdString());
    const auto [number, growthKiB] = loadInChild(path);
    EXPECT_EQ(number, platform::err::kInvalidPicture);
    EXPECT_LT(growthKiB, 16 * 1024);
  }
  ::close(listener);
}

// ---------------------------------------------------------------- hostile bitmaps

QByteArray le16Bytes(int value) {
  QByteArray bytes(2, '\0');
  qToLittleEndian<quint16>(quint16(value), bytes.data());
  return bytes;
}
QByteArray le32Bytes(qint64 value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian<quint32>(quint32(value), bytes.data());
  return bytes;
}

// A bitmap file with a 40-byte header; height < 0 stores the rows top down.
QByteArray bitmapFile(int width, int height, int bits, int compression,
                      const std::vector<QRgb>& palette, const QByteArray& pixels) {
  const int offset = 14 + 40 + 4 * int(palette.size());
  QByteArray file = "BM" + le32Bytes(offset + pixels.size()) + le32Bytes(0) + le32Bytes(offset);
  file += le32Bytes(40) + le32Bytes(width) + le32Bytes(height) + le16Bytes(1) + le16Bytes(bits) +
          le32Bytes(compression) + le32Bytes(pixels.size()) + le32Bytes(2835) + le32Bytes(2835) +
          le32Bytes(qint64(palette.size())) + le32Bytes(0);
  for (const QRgb colour : palette) file += le32Bytes(colour & 0xffffff);
  return file + pixels;
}

// Rows of a 3 x 2 picture, top row red and bottom row blue, stored top down.
QByteArray topDownRows(int bits) {
  QByteArray pixels;
  for (int row = 0; row < 2; ++row) {
    QByteArray line;
    const bool blue = row == 1;
    switch (bits) {
      case 1:
        line += char(blue ? 0xE0 : 0x00);
        break;
      case 4:
        line += QByteArray(blue ? "\x11\x10" : "\x00\x00", 2);
        break;
      case 8:
        line += QByteArray(3, char(blue ? 1 : 0));
        break;
      case 16:
        for (int x = 0; x < 3; ++x) line += le16Bytes(blue ? 0x001F : 0x7C00);
        break;
      case 24:
        for (int x = 0; x < 3; ++x)
          line += blue ? QByteArray("\xff\0\0", 3) : QByteArray("\0\0\xff", 3);
        break;
      case 32:
        for (int x = 0; x < 3; ++x) line += le32Bytes(blue ? 0x0000ff : 0xff0000);
        break;
    }
    line.append((4 - line.size() % 4) % 4, '\0');
    pixels += line;
  }
  return pixels;
}

QString writeScratch(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
  return path;
}

TEST(LoadPicture, OpensTopDownBitmapsOfEveryDepthTheRightWayUp) {
  QTemporaryDir dir;
  const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
  for (const int bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const QByteArray file =
        bitmapFile(3, -2, bits, 0, bits <= 8 ? palette : std::vector<QRgb>{}, topDownRows(bits));
    const Picture picture =
        platform::LoadPicture(writeScratch(dir, QStringLiteral("top-down-%1.bmp").arg(bits), file));
    ASSERT_EQ(picture.Width(), 3);
    ASSERT_EQ(picture.Height(), 2);
    const int tolerance = bits == 16 ? 8 : 0;  // five bits a colour
    for (int x = 0; x < 3; ++x) {
      EXPECT_PRED3(near, picture.data()->image.pixel(x, 0), qRgb(255, 0, 0), tolerance) << x;
      EXPECT_PRED3(near, picture.data()->image.pixel(x, 1), qRgb(0, 0, 255), tolerance) << x;
    }
  }
}

// 4 x 2 pictures in run-length form, stored from the bottom row up: a run,
// pixels given one by one, row ends and the end-of-bitmap code.
struct RunLengthCase {
  const char* name;
  int bits;
  int compression;
  QByteArray data;
};

TEST(LoadPicture, RefusesRunLengthBitmapsCutBeforeTheirEnd) {
  const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
  const RunLengthCase cases[] = {
      {"rle8", 8, 1, QByteArray("\x04\x01\x00\x00\x00\x04\x00\x02\x02\x00\x00\x00\x00\x01", 14)},
      {"rle4", 4, 2, QByteArray("\x04\x11\x00\x00\x00\x04\x02\x20\x00\x00\x00\x01", 12)},
  };
  QTemporaryDir dir;
  for (const RunLengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray whole = bitmapFile(4, 2, c.bits, c.compression, palette, c.data);
    const Picture picture =
        platform::LoadPicture(writeScratch(dir, QStringLiteral("whole.bmp"), whole));
    ASSERT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.data()->image.pixel(0, 1), qRgb(0, 0, 255)) << "the bottom row, a run";
    EXPECT_EQ(picture.data()->image.pixel(1, 0), qRgb(0, 255, 0)) << "the top row, one by one";

    for (qsizetype cut = whole.size() - c.data.size(); cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      const QString path = writeScratch(dir, QStringLiteral("cut.bmp"), whole.left(cut));
      EXPECT_EQ(errorOf([&] { platform::LoadPicture(path); }), platform::err::kInvalidPicture);
    }
  }
}

// Headers whose row size times row count does not fit in 64 bits.
TEST(LoadPicture, RefusesBitmapHeadersBeyondAnyFileSize) {
  QTemporaryDir dir;
  for (const int bits : {32, 0xffff}) {
    for (const qint64 height : {qint64(0x7fffffff), -qint64(0x7fffffff)}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, height " << height);
      const QString path =
          writeScratch(dir, QStringLiteral("forged.bmp"),
                       bitmapFile(0x7fffffff, int(height), bits, 0, {}, "\0\0\0\0"));
      EXPECT_EQ(errorOf([&] { platform::LoadPicture(path); }), platform::err::kInvalidPicture);
    }
  }
}

// ---------------------------------------------------------------- hostile JPEG

// A progressive JPEG whose last scan comes again and again: each repeat makes
// the decoder pass over the whole picture once more.
QByteArray progressiveJpegWithScans(int side, int repeats) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(qRgb(30, 160, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(true);
  if (!writer.write(image)) return QByteArray();
  const qsizetype lastScan = bytes.lastIndexOf(QByteArrayView("\xff\xda", 2));
  const QByteArray scan = bytes.mid(lastScan, bytes.size() - 2 - lastScan);
  QByteArray hostile = bytes.left(bytes.size() - 2);
  for (int i = 0; i < repeats; ++i) hostile += scan;
  return hostile + QByteArray("\xff\xd9", 2);
}

TEST(LoadPicture, RefusesProgressiveJpegsOfTooManyScansForTheirSize) {
  struct Case {
    int side, repeats;
    bool opens;
  };
  QTemporaryDir dir;
  for (const Case& c :
       {Case{64, 0, true}, Case{64, 2000, false}, Case{4096, 0, true}, Case{4096, 100, false}}) {
    SCOPED_TRACE(testing::Message() << c.side << " pixels square, " << c.repeats << " repeats");
    const QString path =
        writeScratch(dir, QStringLiteral("scans.jpg"), progressiveJpegWithScans(c.side, c.repeats));
    if (!c.opens) {
      EXPECT_EQ(errorOf([&] { platform::LoadPicture(path); }), platform::err::kInvalidPicture);
      continue;
    }
    const Picture picture = platform::LoadPicture(path);
    ASSERT_EQ(picture.Width(), c.side);
    EXPECT_PRED3(near, picture.data()->image.pixel(10, 10), qRgb(30, 160, 90), 6);
  }
}

// Files of four inks hold them inverted, as the common writers store them.
TEST(LoadPicture, ReadsAFourInkJpeg) {
  const std::vector<unsigned char> redInInvertedInks(16 * 16 * 4, 0);
  std::vector<unsigned char> pixels = redInInvertedInks;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 255;      // no cyan
    pixels[i + 3] = 255;  // no black
  }
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(
      tjCompress2(encoder, pixels.data(), 16, 0, 16, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0),
      0);
  QTemporaryDir dir;
  const QString path =
      writeScratch(dir, QStringLiteral("inks.jpg"),
                   QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(size)));
  tjFree(jpeg);
  tjDestroy(encoder);
  const Picture picture = platform::LoadPicture(path);
  ASSERT_EQ(picture.Width(), 16);
  EXPECT_PRED3(near, picture.data()->image.pixel(8, 8), qRgb(255, 0, 0), 6);
}

TEST(LoadPicture, OpensARealEightKPicture) {
  QTemporaryDir dir;
  QImage image(7680, 4320, QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 200));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(220, 0, 0));
  }
  const QString path = dir.filePath(QStringLiteral("8k.jpg"));
  QImageWriter writer(path, "jpeg");
  writer.setQuality(70);
  ASSERT_TRUE(writer.write(image));

  const Picture picture = platform::LoadPicture(path);
  ASSERT_EQ(picture.Width(), 7680);
  ASSERT_EQ(picture.Height(), 4320);
  EXPECT_PRED3(near, picture.data()->image.pixel(20, 20), qRgb(220, 0, 0), 12);
  EXPECT_PRED3(near, picture.data()->image.pixel(7000, 4000), qRgb(0, 0, 200), 12);
}

// ---------------------------------------------------------------- hostile GIF

// A GIF89a of one frame with a colour table of 256 entries; its LZW data uses
// 9-bit codes throughout (a clear code every 250 pixels keeps the table from
// growing), which every decoder must read. Row y of the frame is colour
// index rowIndex(y) in every pixel.
int rowIndex(int y) { return (y * 37 + 11) % 256; }
QRgb paletteColour(int index) { return qRgb(index, 255 - index, (index * 7) % 256); }

QByteArray gifFile(QSize screen, QRect frame, bool interlaced) {
  QByteArray file = "GIF89a" + le16Bytes(screen.width()) + le16Bytes(screen.height());
  file += char(0xF7);  // a global table of 256 entries
  file += QByteArray(2, '\0');
  for (int i = 0; i < 256; ++i) {
    const QRgb c = paletteColour(i);
    file += char(qRed(c));
    file += char(qGreen(c));
    file += char(qBlue(c));
  }
  file += char(0x2C) + le16Bytes(frame.x()) + le16Bytes(frame.y()) + le16Bytes(frame.width()) +
          le16Bytes(frame.height());
  file += char(interlaced ? 0x40 : 0x00);
  std::vector<int> order;  // the frame's rows in the order the file holds them
  if (interlaced) {
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = start; y < frame.height(); y += step) order.push_back(y);
    }
  } else {
    for (int y = 0; y < frame.height(); ++y) order.push_back(y);
  }
  QByteArray lzw;
  uint32_t bits = 0;
  int bitCount = 0;
  const auto put = [&](int code) {
    bits |= uint32_t(code) << bitCount;
    for (bitCount += 9; bitCount >= 8; bitCount -= 8, bits >>= 8) lzw += char(bits & 0xFF);
  };
  int sinceClear = 0;
  put(256);
  for (const int y : order) {
    for (int x = 0; x < frame.width(); ++x) {
      if (sinceClear++ == 250) {
        put(256);
        sinceClear = 1;
      }
      put(rowIndex(y));
    }
  }
  put(257);
  if (bitCount > 0) lzw += char(bits & 0xFF);
  file += char(8);  // the LZW minimum code size
  for (qsizetype at = 0; at < lzw.size(); at += 255) {
    const QByteArray block = lzw.mid(at, 255);
    file += char(block.size()) + block;
  }
  return file + QByteArray("\0;", 2);
}

// Interlaced GIFs store every 8th row first, then the rows between; short
// pictures skip passes, which is where decoders go wrong.
TEST(LoadPicture, DecodesGifsOfEveryHeightRowExact) {
  QTemporaryDir dir;
  for (const bool interlaced : {true, false}) {
    for (int height = 1; height <= 40; ++height) {
      SCOPED_TRACE(testing::Message()
                   << (interlaced ? "interlaced" : "plain") << ", " << height << " rows");
      const QString path =
          writeScratch(dir, QStringLiteral("rows.gif"),
                       gifFile(QSize(3, height), QRect(0, 0, 3, height), interlaced));
      const QImage image = platform::LoadPicture(path).data()->image;
      ASSERT_EQ(image.size(), QSize(3, height));
      for (int y = 0; y < height; ++y) {
        ASSERT_EQ(image.pixel(1, y), paletteColour(rowIndex(y))) << "row " << y;
      }
    }
  }
}

// The picture made is the GIF's whole logical screen, whatever the size of
// the frame drawn on it: the screen is held to the limits too.
TEST(LoadPicture, HoldsAGifsLogicalScreenToThePictureLimits) {
  QTemporaryDir dir;
  struct Case {
    QSize screen;
    QRect frame;
    bool allowed;
  };
  for (const Case& c :
       {Case{{65535, 1040}, {0, 0, 1, 1}, false}, Case{{40000, 2}, {0, 0, 2, 2}, false},
        Case{{2, 40000}, {0, 0, 2, 2}, false}, Case{{4, 3}, {1, 1, 2, 2}, true}}) {
    SCOPED_TRACE(testing::Message() << c.screen.width() << " x " << c.screen.height());
    const QString path =
        writeScratch(dir, QStringLiteral("screen.gif"), gifFile(c.screen, c.frame, false));
    const auto [number, growthKiB] = loadInChild(path);
    EXPECT_EQ(number, c.allowed ? 0 : platform::err::kInvalidPicture);
    EXPECT_LT(growthKiB, 16 * 1024);
  }
  // Around the frame, the screen is transparent.
  const QImage image = platform::LoadPicture(writeScratch(dir, QStringLiteral("small.gif"),
                                                          gifFile({4, 3}, {1, 1, 2, 2}, false)))
                           .data()
                           ->image;
  ASSERT_EQ(image.size(), QSize(4, 3));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(image.pixel(1, 1), paletteColour(rowIndex(0)));
  EXPECT_EQ(image.pixel(2, 2), paletteColour(rowIndex(1)));
  EXPECT_EQ(qAlpha(image.pixel(3, 2)), 0);
}

// ---------------------------------------------------------------- hostile PNG

quint32 adler32(const QByteArray& bytes) {
  quint32 a = 1, b = 0;
  for (const char byte : bytes) {
    a = (a + quint8(byte)) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

QByteArray be32Bytes(quint32 value) {
  QByteArray bytes(4, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

// A chunk with its checksum, or with a wrong one.
QByteArray pngChunk(const char* type, const QByteArray& data, bool goodChecksum = true) {
  const QByteArray body = QByteArray(type) + data;
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : body) {
    crc ^= quint8(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return be32Bytes(data.size()) + body + be32Bytes(~crc ^ (goodChecksum ? 0 : 1));
}

// Deflate's stored block (at most 65535 bytes), final or not.
QByteArray storedBlock(const QByteArray& bytes, bool final) {
  return char(final ? 1 : 0) + le16Bytes(int(bytes.size())) +
         le16Bytes(~int(bytes.size()) & 0xFFFF) + bytes;
}

// The rows of a 16 x 16 RGB picture in one IDAT chunk, and compressed data
// running on past the last row in a second chunk that is broken: a reader
// that stops at the end of the picture's data never meets it.
TEST(LoadPicture, AReadPngEndsWithItsLastRow) {
  QImage expected(16, 16, QImage::Format_RGB32);
  QByteArray rows;
  for (int y = 0; y < 16; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < 16; ++x) {
      expected.setPixel(x, y, qRgb(x * 16, y * 16, 128));
      rows += char(x * 16);
      rows += char(y * 16);
      rows += char(128);
    }
  }
  const QByteArray surplus(60000, '\0');
  const QByteArray header =
      "\x89PNG\r\n\x1a\n" +
      pngChunk("IHDR", be32Bytes(16) + be32Bytes(16) + QByteArray("\x08\x02\x00\x00\x00", 5));
  const QByteArray image = pngChunk("IDAT", QByteArray("\x78\x01", 2) + storedBlock(rows, false));
  const QByteArray rest = storedBlock(surplus, true) + be32Bytes(adler32(rows + surplus));
  QTemporaryDir dir;
  for (const bool goodChecksum : {true, false}) {
    SCOPED_TRACE(goodChecksum ? "surplus intact" : "surplus broken");
    const QString path =
        writeScratch(dir, QStringLiteral("surplus.png"),
                     header + image + pngChunk("IDAT", rest, goodChecksum) + pngChunk("IEND", {}));
    const QImage read = platform::LoadPicture(path).data()->image;
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), expected);
  }
}

// Every kind of PNG the toolkit writes reads as the toolkit reads it.
TEST(LoadPicture, ReadsEveryKindOfPngAsTheToolkitDoes) {
  QImage colours(5, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) colours.setPixel(x, y, qRgba(x * 60, y * 120, 200, 255 - 40 * x));
  }
  QImage palette =
      colours.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
  QImage paletteAlpha = palette;
  paletteAlpha.setColor(0, qRgba(1, 2, 3, 0));
  QTemporaryDir dir;
  const std::pair<const char*, QImage> kinds[] = {
      {"mono", colours.convertToFormat(QImage::Format_Mono)},
      {"gray8", colours.convertToFormat(QImage::Format_Grayscale8)},
      {"gray16", colours.convertToFormat(QImage::Format_Grayscale16)},
      {"palette", palette},
      {"palette with transparency", paletteAlpha},
      {"rgb", colours.convertToFormat(QImage::Format_RGB32)},
      {"rgba", colours},
      {"rgba16", colours.convertToFormat(QImage::Format_RGBA64)},
  };
  for (const auto& [name, source] : kinds) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QStringLiteral("kind.png"));
    ASSERT_TRUE(source.save(path, "PNG"));
    const QImage expected = QImage(path, "PNG").convertToFormat(QImage::Format_ARGB32);
    const QImage read = platform::LoadPicture(path).data()->image;
    EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), expected);
  }
}

// ---------------------------------------------------------------- writing

Picture solidPicture(int width, int height, QRgb colour,
                     QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  image.fill(colour);
  return platform::makePicture(image);
}

TEST(SavePicture, WritesABitmapFileThatReadsBackPixelForPixel) {
  QTemporaryDir dir;
  struct Case {
    const char* source;
    bool palette;  // kept as a colour table of at most 8 bits
  };
  for (const Case& c :
       {Case{"quarters.bmp", false}, Case{"quarters8.bmp", true}, Case{"quarters.gif", false}}) {
    SCOPED_TRACE(c.source);
    const Picture original = platform::LoadPicture(fixture(c.source));
    const QString path = dir.filePath(QStringLiteral("copy.bmp"));
    platform::SavePicture(original, path);

    const QByteArray bytes = readAll(path);
    ASSERT_GE(bytes.size(), 54);
    EXPECT_TRUE(bytes.startsWith("BM"));
    if (c.palette) {
      EXPECT_LE(uint8_t(bytes[28]), 8);
    } else {
      EXPECT_EQ(uint8_t(bytes[28]), 24);
    }
    const Picture back = platform::LoadPicture(path);
    expectQuarters(back.data()->image, 0);
  }
}

// The bitmap is written in strips of rows; the file must still be, byte for
// byte, what the toolkit's writer makes: headers, row order, row padding.
TEST(SavePicture, ABitmapFileHoldsWhatTheToolkitWouldWrite) {
  QTemporaryDir dir;
  struct Case {
    int width, height;
    QImage::Format format;
  };
  // 30,000 x 10 rows are 90,000 bytes each: several rows to a strip and a short last strip.
  for (const Case& c : {Case{5, 3, QImage::Format_RGB32}, Case{4, 2, QImage::Format_ARGB32},
                        Case{3, 3, QImage::Format_RGB888}, Case{2, 2, QImage::Format_RGB16},
                        Case{30000, 10, QImage::Format_RGB32}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    QImage image(c.width, c.height, c.format);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        image.setPixel(x, y, qRgba(x * 37 % 256, y * 91 % 256, (x + y) * 13 % 256, 255));
    const QString path = dir.filePath(QStringLiteral("strips.bmp"));
    platform::SavePicture(platform::makePicture(image), path);

    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "bmp").write(image.convertToFormat(QImage::Format_RGB32)));
    EXPECT_EQ(readAll(path), expected);
  }
}

TEST(SavePngPicture, WritesAPngFileThatReadsBackPixelForPixel) {
  QTemporaryDir dir;
  for (const char* source : {"quarters.bmp", "quarters8.bmp", "quarters.png"}) {
    SCOPED_TRACE(source);
    const Picture original = platform::LoadPicture(fixture(source));
    const QString path = dir.filePath(QStringLiteral("copy.png"));
    platform::SavePngPicture(original, path);

    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(bytes, platform::PngData(original));
    expectQuarters(platform::LoadPicture(path).data()->image, 0);
  }
  EXPECT_EQ(testsupport::folderEntries(dir.path()), QStringList{QStringLiteral("copy.png")});
  EXPECT_TRUE(platform::PngData(Picture()).isEmpty());
}

TEST(SavePicture, ReplacesAnExistingFileAndLeavesNothingElse) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("shot.bmp"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
  }
  platform::SavePicture(solidPicture(3, 2, qRgb(1, 2, 3)), path);
  // 54 bytes of headers and two rows of 12 bytes (9 bytes of pixels, 3 of padding).
  EXPECT_EQ(readAll(path).size(), 54 + 2 * 12);
  EXPECT_EQ(testsupport::folderEntries(dir.path()), QStringList{QStringLiteral("shot.bmp")});
}

TEST(SavePicture, ReplacingKeepsTheModeAndFollowsALink) {
  QTemporaryDir dir;
  const QString real = dir.filePath(QStringLiteral("real.bmp"));
  const QString link = dir.filePath(QStringLiteral("link.bmp"));
  {
    QFile old(real);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(real, mode));
  ASSERT_TRUE(QFile::link(real, link));

  platform::SavePicture(solidPicture(4, 4, qRgb(7, 8, 9)), link);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(readAll(real).startsWith("BM"));
  EXPECT_EQ(QFile::permissions(real) & 0x7077, mode);  // owner, group and others
  EXPECT_EQ(testsupport::folderEntries(dir.path()),
            (QStringList{QStringLiteral("link.bmp"), QStringLiteral("real.bmp")}));

  // A new file gets the mode new files get.
  const QString fresh = dir.filePath(QStringLiteral("fresh.bmp"));
  platform::SavePicture(solidPicture(4, 4, qRgb(7, 8, 9)), fresh);
  QFile probe(dir.filePath(QStringLiteral("probe")));
  ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
  probe.close();
  EXPECT_EQ(QFile::permissions(fresh), QFile::permissions(probe.fileName()));
}

TEST(SavePicture, AnEmptyPictureIsRefused) {
  QTemporaryDir dir;
  EXPECT_EQ(
      errorOf([&] { platform::SavePicture(Picture(), dir.filePath(QStringLiteral("x.bmp"))); }),
      platform::err::kInvalidPicture);
  EXPECT_TRUE(testsupport::folderEntries(dir.path()).isEmpty());
}

// A write that fails leaves the old file byte for byte and no temporary file.
TEST(SavePicture, AFailedWriteKeepsTheOldFile) {
  const QByteArray oldBytes(10000, 'o');
  const Picture big = solidPicture(200, 200, qRgb(9, 9, 9));  // 120 KB as a bitmap

  enum class Kind { FullDisk, ReadOnlyFolder };
  for (const Kind kind : {Kind::FullDisk, Kind::ReadOnlyFolder}) {
    SCOPED_TRACE(kind == Kind::FullDisk ? "full disk" : "read-only folder");
    testsupport::ScratchMount mount(64);
    if (!mount.mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error().toStdString();
    }
    const QString path = mount.path() + QStringLiteral("/shot.bmp");
    {
      QFile old(path);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      ASSERT_EQ(old.write(oldBytes), oldBytes.size());
    }
    if (kind == Kind::ReadOnlyFolder) {
      ASSERT_TRUE(mount.makeReadOnly());
    }

    EXPECT_EQ(errorOf([&] { platform::SavePicture(big, path); }), platform::err::kPathFileAccess);
    EXPECT_EQ(readAll(path), oldBytes);
    EXPECT_EQ(testsupport::folderEntries(mount.path()), QStringList{QStringLiteral("shot.bmp")});
  }
}

TEST(SavePicture, ANameThatCannotBeAFileIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
  const Picture picture = solidPicture(2, 2, qRgb(5, 5, 5));
  for (const QString& name : {dir.filePath(QStringLiteral("folder")),
                              dir.filePath(QStringLiteral("no such folder/shot.bmp")), QString()}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(errorOf([&] { platform::SavePicture(picture, name); }),
              platform::err::kPathFileAccess);
  }
  EXPECT_EQ(testsupport::folderEntries(dir.path()), QStringList{QStringLiteral("folder")});
  EXPECT_TRUE(testsupport::folderEntries(dir.filePath(QStringLiteral("folder"))).isEmpty());
}

// ---------------------------------------------------------------- clipboard

TEST(Clipboard, OtherProgramsPasteThePictureAsPngAndBmp) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
    GTEST_SKIP() << "needs an X server";
  }
  const Picture picture = platform::LoadPicture(fixture("quarters.bmp"));
  for (const char* type : {"image/png", "image/bmp"}) {
    SCOPED_TRACE(type);
    const auto pasted = testsupport::pasteOwnData(QString::fromLatin1(type), [&] {
      platform::Clipboard::Clear();
      platform::Clipboard::SetData(picture);
    });
    ASSERT_TRUE(pasted.has_value());
    QImage image;
    ASSERT_TRUE(image.loadFromData(*pasted));
    expectQuarters(image, 0);
  }

  platform::Clipboard::Clear();
  EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
}

TEST(Clipboard, AnEmptyPictureIsRefused) {
  EXPECT_EQ(errorOf([] { platform::Clipboard::SetData(Picture()); }),
            platform::err::kInvalidPicture);
}

}  // namespace
