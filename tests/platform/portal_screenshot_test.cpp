// The desktop portal's screenshot, asked on a private bus of a peer that
// answers as each case needs, and the checks on the file it names.
#include "platform/portal/portal_screenshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/errors.h"

using platform::RuntimeError;
namespace portal = platform::portal;

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");

// How the peer answers a Screenshot call.
struct PeerAnswer {
  bool answers = true;  // false: the call returns, the Response never comes
  uint code = 0;
  QString uri;
};

// Plays the portal: the Screenshot method returns the request's path at once,
// and the answer follows as its Response signal, as the real portal does.
class PortalPeer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

 public:
  PortalPeer(QDBusConnection bus, PeerAnswer answer) : bus_(std::move(bus)), answer_(answer) {}

 public slots:
  QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& call) {
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("%1/request/%2/%3")
                             .arg(kObject, sender, options.value("handle_token").toString());
    if (answer_.answers) {
      QTimer::singleShot(0, this, [this, path] {
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << answer_.code << QVariantMap{{QStringLiteral("uri"), answer_.uri}};
        bus_.send(response);
      });
    }
    return QDBusObjectPath(path);
  }

 private:
  QDBusConnection bus_;
  PeerAnswer answer_;
};

// A dbus-daemon of the test's own, which starts no services of the system's.
class PrivateBus {
 public:
  PrivateBus() {
    address_ = QStringLiteral("unix:path=%1/bus").arg(dir_.path());
    QFile config(dir_.filePath("bus.conf"));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral("<busconfig><type>session</type><listen>%1</listen>"
                                "<auth>EXTERNAL</auth><policy context=\"default\">"
                                "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                "</policy></busconfig>")
                     .arg(address_)
                     .toUtf8());
    config.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {"--nofork", "--nopidfile", "--config-file=" + config.fileName()});
    daemon_.waitForStarted();
    for (int i = 0; i < 200 && !QFile::exists(dir_.filePath("bus")); ++i) usleep(10000);
  }
  ~PrivateBus() {
    daemon_.terminate();
    daemon_.waitForFinished();
  }
  QDBusConnection connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QTemporaryDir dir_;
  QString address_;
  QProcess daemon_;
};

std::optional<RuntimeError> errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RuntimeError& e) {
    return e;
  }
  return std::nullopt;
}

class PortalScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    QImage picture(64, 40, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 4, y * 6, x ^ y));
    png = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(picture.save(png));
    expected = picture;
  }

  // Asks for a screenshot on a fresh bus where a peer answers so (nullopt:
  // no portal at all).
  QImage ask(std::optional<PeerAnswer> answer, int timeoutMs) const {
    const PrivateBus bus;
    // Closed once every copy of the connections is gone, however the call ends.
    struct Disconnect {
      ~Disconnect() {
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
      }
    } disconnect;
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    QDBusConnection peerBus = bus.connect(QStringLiteral("peer"));
    EXPECT_TRUE(client.isConnected()) << "no private bus: is dbus-daemon installed?";
    PortalPeer peer(peerBus, answer.value_or(PeerAnswer{}));
    if (answer) {
      EXPECT_TRUE(peerBus.registerService(kService));
      EXPECT_TRUE(peerBus.registerObject(kObject, &peer, QDBusConnection::ExportAllSlots));
    }
    return portal::TakeScreenshot(client, timeoutMs);
  }

  QTemporaryDir dir;
  QString png;
  QImage expected;
};

TEST_F(PortalScreenshot, AnswerWithALocalFileGivesItsPicture) {
  const QImage shot = ask(PeerAnswer{true, 0, QUrl::fromLocalFile(png).toString()}, 5000);
  EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32), expected);
  EXPECT_TRUE(QFile::exists(png)) << "the portal's file is the portal's to remove";
}

// Read straight into the screen's 32-bit bitmap: an alpha channel in the file
// does not make the capture convert (and hold) the picture a second time.
TEST_F(PortalScreenshot, APictureWithAlphaIsReadAsTheScreensBitmap) {
  QImage withAlpha = expected.convertToFormat(QImage::Format_ARGB32);
  const QString path = dir.filePath("alpha.png");
  ASSERT_TRUE(withAlpha.save(path, "PNG"));
  const QImage shot = portal::ReadScreenshotFile(path);
  EXPECT_EQ(shot.format(), QImage::Format_RGB32);
  EXPECT_EQ(shot, expected);
}

TEST_F(PortalScreenshot, EveryOtherAnswerSaysWhyAndGivesNoPicture) {
  struct Case {
    const char* name;
    std::optional<PeerAnswer> answer;  // nullopt: no portal on the bus
    int32_t number;
    const char* says;
  };
  const std::array cases = {
      Case{"no portal", std::nullopt, platform::err::kDeviceUnavailable, "no screenshot portal"},
      Case{"never answers", PeerAnswer{false, 0, {}}, platform::err::kDeviceUnavailable,
           "did not answer within 0.4 seconds"},
      Case{"user denies", PeerAnswer{true, 1, {}}, platform::err::kDeviceUnavailable,
           "permission to take a screenshot was denied"},
      Case{"portal fails", PeerAnswer{true, 2, {}}, platform::err::kDeviceUnavailable,
           "could not take the screenshot"},
      Case{"web address", PeerAnswer{true, 0, "http://192.0.2.1/shot.png"},
           platform::err::kInvalidPicture, "not a file on this machine"},
      Case{"no address", PeerAnswer{}, platform::err::kInvalidPicture,
           "not a file on this machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QElapsedTimer clock;
    clock.start();
    const auto error = errorOf([&] { ask(c.answer, 400); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number, c.number);
    EXPECT_TRUE(error->description.contains(QLatin1String(c.says)))
        << error->description.toStdString();
    EXPECT_LT(clock.elapsed(), 3000);
  }
}

TEST(PortalAnswer, OnlyAnAbsoluteLocalFileUriNamesAFile) {
  struct Case {
    const char* uri;
    const char* file;  // nullptr: refused
  };
  const std::array cases = {
      Case{"file:///tmp/out.png", "/tmp/out.png"},
      Case{"file://localhost/tmp/out.png", "/tmp/out.png"},
      Case{"file:///tmp/a%20b.png", "/tmp/a b.png"},
      Case{"http://example.org/out.png", nullptr},
      Case{"file://elsewhere.example/tmp/out.png", nullptr},
      Case{"/tmp/out.png", nullptr},
      Case{"file:out.png", nullptr},
      Case{"file:///tmp/out.png?x=1", nullptr},
      Case{"file:///tmp/good.png%00.txt", nullptr},  // the system would read good.png
      Case{"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    try {
      const QString file = portal::LocalFileOfAnswer(QString::fromLatin1(c.uri));
      EXPECT_EQ(file.toStdString(), c.file ? c.file : "(refused)");
    } catch (const RuntimeError& e) {
      EXPECT_EQ(c.file, nullptr) << e.description.toStdString();
      EXPECT_EQ(e.number, platform::err::kInvalidPicture);
    }
  }
}

// The PNG CRC over a chunk's type and data.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<quint8>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(QByteArray& bytes, int at, quint32 value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

TEST_F(PortalScreenshot, FilesBeyondTheLimitsOrNotPlainAreRefusedUnread) {
  // A real PNG whose header claims a desktop wider than any the program takes.
  QFile source(png);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  QByteArray huge = source.readAll();
  putBigEndian(huge, 16, portal::kMaxDesktopSide + 1);  // IHDR width
  putBigEndian(huge, 29, crc32(huge.mid(12, 17)));
  const QString hugePng = dir.filePath("huge.png");
  QFile hugeFile(hugePng);
  ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly) && hugeFile.write(huge) == huge.size());
  hugeFile.close();

  const QString oversized = dir.filePath("oversized.png");  // sparse: nothing is written
  ASSERT_TRUE(QFile(oversized).open(QIODevice::WriteOnly));
  ASSERT_EQ(
      truncate(QFile::encodeName(oversized).constData(), portal::MaxScreenshotFileBytes() + 1), 0);

  const QString text = dir.filePath("text.png");
  QFile textFile(text);
  ASSERT_TRUE(textFile.open(QIODevice::WriteOnly) && textFile.write("not a picture") > 0);
  textFile.close();

  const QString pipe = dir.filePath("pipe.png");
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString link = dir.filePath("link.png");
  ASSERT_TRUE(QFile::link(png, link));

  for (const QString& path : {hugePng, oversized, text, pipe, link, dir.filePath("gone.png")}) {
    SCOPED_TRACE(path.toStdString());
    const auto error = errorOf([&] { portal::ReadScreenshotFile(path); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number, platform::err::kInvalidPicture);
    EXPECT_TRUE(error->description.contains(path)) << error->description.toStdString();
  }
}

}  // namespace

#include "portal_screenshot_test.moc"
