// The desktop portal's screenshot, asked on a private bus of a peer that
// answers as each case needs, and the checks on the file it names.
#include "platform/portal/portal_screenshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/core/errors.h"
#include "testsupport/scratch_env.h"
#include "testsupport/waits.h"

using platform::RuntimeError;
namespace portal = platform::portal;

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");

// How the peer answers a Screenshot call.
struct PeerAnswer {
  PeerAnswer(bool answers = true, uint code = 0, QString uri = {}, QString writes = {},
             QString stored = {})
      : answers(answers), code(code), uri(uri), writes(writes), stored(stored) {}
  bool answers;  // false: the call returns, the Response never comes
  uint code;
  QString uri;
  QString writes;  // a file the peer writes while it takes the screenshot
  QString stored;  // the permission store's answer ("yes", "no"); empty: no store
};

// A request object of the peer's: it notes being withdrawn.
class RequestObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

 public:
  bool closed = false;

 public slots:
  void Close() { closed = true; }
};

using Permissions = QMap<QString, QStringList>;

// The desktop's permission store, with one stored answer for every program
// outside a sandbox.
class PermissionStore : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.PermissionStore")

 public:
  explicit PermissionStore(QString answer) : answer_(std::move(answer)) {
    qDBusRegisterMetaType<Permissions>();
  }

 public slots:
  Permissions Lookup(const QString& table, const QString& id, QDBusVariant& data) {
    data = QDBusVariant(0u);
    if (table != "screenshot" || id != "screenshot") return {};
    return {{QString(), QStringList{answer_}}};
  }

 private:
  QString answer_;
};

// Plays the portal: the Screenshot method returns the request's path at once,
// and the answer follows as its Response signal, as the real portal does.
class PortalPeer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

 public:
  PortalPeer(QDBusConnection bus, PeerAnswer answer) : bus_(std::move(bus)), answer_(answer) {}
  RequestObject request;

 public slots:
  QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& call) {
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("%1/request/%2/%3")
                             .arg(kObject, sender, options.value("handle_token").toString());
    bus_.registerObject(path, &request, QDBusConnection::ExportAllSlots);
    if (!answer_.writes.isEmpty()) {
      QFile::remove(answer_.writes);
      QFile::copy(QUrl(answer_.uri).toLocalFile(), answer_.writes);
      answer_.uri = QUrl::fromLocalFile(answer_.writes).toString();
    }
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
    daemon_.waitForStarted(testsupport::scaledMs(5000));
  }
  ~PrivateBus() {
    daemon_.terminate();
    daemon_.waitForFinished();
  }
  // The socket appears before the daemon listens on it: tried until it answers.
  QDBusConnection connect(const QString& name) const {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
      if (bus.isConnected() || clock.elapsed() > testsupport::scaledMs(5000)) return bus;
      QDBusConnection::disconnectFromBus(name);
      usleep(10000);
    }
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
  // no portal at all); *closed tells whether the request was withdrawn.
  QImage ask(std::optional<PeerAnswer> answer, int timeoutMs, bool* closed = nullptr) const {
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
    PermissionStore store(answer ? answer->stored : QString());
    // The peer answers on a thread of its own, as a process of its own would,
    // so that calls the client blocks on are answered.
    struct PeerThread : QThread {
      ~PeerThread() override {
        quit();
        wait();
      }
    } thread;
    for (QObject* object : std::initializer_list<QObject*>{&peer, &peer.request, &store})
      object->moveToThread(&thread);
    thread.start();
    if (answer) {
      EXPECT_TRUE(peerBus.registerService(kService));
      EXPECT_TRUE(peerBus.registerObject(kObject, &peer, QDBusConnection::ExportAllSlots));
    }
    if (answer && !answer->stored.isEmpty()) {
      EXPECT_TRUE(peerBus.registerService("org.freedesktop.impl.portal.PermissionStore"));
      EXPECT_TRUE(peerBus.registerObject("/org/freedesktop/impl/portal/PermissionStore", &store,
                                         QDBusConnection::ExportAllSlots));
    }
    struct Report {
      const PortalPeer& peer;
      bool* closed;
      ~Report() {
        if (closed) *closed = peer.request.closed;
      }
    } report{peer, closed};
    return portal::TakeScreenshot(client, timeoutMs);
  }

  // The home folder, where the pictures folder is made, is the test's own.
  QTemporaryDir home;
  testsupport::ScopedEnv homeVariable{"HOME", QFile::encodeName(home.path())};
  QTemporaryDir dir;
  QString png;
  QImage expected;
};

TEST_F(PortalScreenshot, AnswerWithALocalFileGivesItsPicture) {
  const QImage shot =
      ask(PeerAnswer{true, 0, QUrl::fromLocalFile(png).toString()}, testsupport::scaledMs(5000));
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
           "did not answer within"},
      Case{"user cancels", PeerAnswer{true, 1, {}}, platform::err::kDeviceUnavailable,
           "cancelled the screenshot"},
      Case{"stored denial", PeerAnswer{true, 2, {}, {}, "no"}, platform::err::kDeviceUnavailable,
           "told not to let programs take screenshots. To allow it again, remove the stored "
           "answer"},
      Case{"portal fails", PeerAnswer{true, 2, {}}, platform::err::kDeviceUnavailable,
           "could not take the screenshot."},
      Case{"portal fails, allowed", PeerAnswer{true, 2, {}, {}, "yes"},
           platform::err::kDeviceUnavailable, "could not take the screenshot."},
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
    EXPECT_LT(clock.elapsed(), testsupport::scaledMs(3000));
  }
}

TEST_F(PortalScreenshot, ARequestGivenUpOnIsWithdrawnAndTheMessageSaysHowLongItWaited) {
  for (const int timeoutMs : {300, 1000}) {
    SCOPED_TRACE(timeoutMs);
    bool closed = false;
    QElapsedTimer clock;
    clock.start();
    const auto error = errorOf([&] { ask(PeerAnswer{false, 0, {}}, timeoutMs, &closed); });
    const qint64 waited = clock.elapsed();
    ASSERT_TRUE(error.has_value());
    EXPECT_GE(waited, timeoutMs);
    EXPECT_TRUE(closed) << "the request was not withdrawn";
    static const QRegularExpression said(QStringLiteral("within ([0-9.]+) seconds"));
    const auto match = said.match(error->description);
    ASSERT_TRUE(match.hasMatch()) << error->description.toStdString();
    const double seconds = match.captured(1).toDouble();
    EXPECT_GE(seconds * 1000, timeoutMs - 50);  // tenths of a second, rounded
    EXPECT_LE(seconds * 1000, waited + 50);
  }
}

TEST_F(PortalScreenshot, OnlyTheFileMadeForTheRequestIsRemovedOnceRead) {
  const QString pictures = home.filePath(QStringLiteral("Pictures"));
  const QString kept = pictures + QStringLiteral("/users.png");
  ASSERT_TRUE(QDir().mkpath(pictures) && QFile::copy(png, kept));
  const QString linked = pictures + QStringLiteral("/linked.png");
  struct Case {
    const char* name;
    QString answered;  // the file the portal names
    QString writes;    // written during the request (empty: none)
    bool removed;
  };
  const std::array cases = {
      Case{"made in Pictures", {}, pictures + "/Screenshot.png", true},
      Case{"made in the home folder", {}, home.filePath("Screenshot.png"), true},
      Case{"made in /tmp", {}, QStringLiteral("/tmp/pixorra-test-shot-%1.png").arg(getpid()), true},
      Case{"made elsewhere", {}, dir.filePath("elsewhere.png"), false},
      Case{"the user's, in Pictures", kept, {}, false},
      Case{"with another name too", {}, linked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerAnswer answer{
        true, 0, QUrl::fromLocalFile(c.answered.isEmpty() ? png : c.answered).toString(), c.writes};
    QString file = c.writes.isEmpty() ? c.answered : c.writes;
    if (file == linked) {
      // The peer's copy gets a second name before the answer: a hard link.
      answer.writes.clear();
      ASSERT_TRUE(QFile::copy(png, linked));
      ASSERT_EQ(link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(dir.filePath("second-name.png")).constData()),
                0);
      answer.uri = QUrl::fromLocalFile(linked).toString();
    }
    const QImage shot = ask(answer, testsupport::scaledMs(5000));
    EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_EQ(!QFile::exists(file), c.removed);
    QFile::remove(file);
  }
}

TEST_F(PortalScreenshot, ThePicturesFolderIsMadeBeforeAsking) {
  // A backend may refuse to take a screenshot without it (KDE's does).
  ask(PeerAnswer{true, 0, QUrl::fromLocalFile(png).toString()}, testsupport::scaledMs(5000));
  EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("Pictures"))).isDir());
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
