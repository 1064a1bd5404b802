#include "platform/portal/portal_screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <new>

#include "platform/core/errors.h"
#include "platform/imaging/detail/png_reader.h"
#include "platform/portal/detail/pending_request.h"

namespace platform::portal {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");

// The portal's answer codes in a Response signal: 1 the user (or, on KDE, a
// failing backend) cancelled, 2 anything else, a stored denial included.
constexpr uint kAnswerSuccess = 0;
constexpr uint kAnswerCancelled = 1;

// Where the desktop keeps its answer to "may programs take screenshots?".
const QString kPermissionStore = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
const QString kPermissionStoreObject =
    QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");
const QString kScreenshotTable = QStringLiteral("screenshot");

[[noreturn]] void cannotCapture(const QString& why) {
  raise(err::kDeviceUnavailable, QStringLiteral("The screen cannot be captured: %1").arg(why));
}

[[noreturn]] void badAnswer(const QString& why) {
  raise(err::kInvalidPicture,
        QStringLiteral("The desktop portal's screenshot cannot be used: %1").arg(why));
}

// Where the portal will publish the request's answer: known before the call,
// so that the answer cannot arrive before anyone listens for it.
QString requestPath(const QDBusConnection& bus, const QString& token) {
  QString sender = bus.baseService().mid(1);  // without the leading ':'
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("%1/request/%2/%3").arg(kObject, sender, token);
}

QString newToken() {
  return QStringLiteral("pixorra%1").arg(QRandomGenerator::global()->generate());
}

// How to take a stored "no" back: the desktop then asks again.
QString howToAllowAgain() {
  return QStringLiteral(
             "To allow it again, remove the stored answer, and the desktop asks at the next "
             "capture: gdbus call --session --dest %1 --object-path %2 --method "
             "%1.DeletePermission %3 %3 ''")
      .arg(kPermissionStore, kPermissionStoreObject, kScreenshotTable);
}

[[noreturn]] void deniedByStoredAnswer() {
  cannotCapture(
      QStringLiteral("this desktop has been told not to let programs take screenshots. %1")
          .arg(howToAllowAgain()));
}

// Why a request answered 2 failed, as far as the desktop tells.
[[noreturn]] void failedOtherwise(const QDBusConnection& bus) {
  const StoredAnswer stored = StoredScreenshotAnswer(bus);
  if (stored == StoredAnswer::kNo) deniedByStoredAnswer();
  if (stored == StoredAnswer::kNone && DesktopAsksBeforeScreenshots())
    cannotCapture(QStringLiteral(
        "the desktop portal could not take the screenshot. This desktop asks once whether "
        "programs may take screenshots, and only a program in front may ask: capture once "
        "from Pixorra's window and answer Allow."));
  cannotCapture(QStringLiteral("the desktop portal could not take the screenshot."));
}

[[noreturn]] void callFailed(const QDBusError& error) {
  switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
      cannotCapture(
          QStringLiteral("this desktop has no screenshot portal (%1). On a Wayland desktop, "
                         "install xdg-desktop-portal and the portal backend of your desktop.")
              .arg(kService));
    case QDBusError::AccessDenied:
      cannotCapture(
          QStringLiteral("the desktop portal refused the request (%1).").arg(error.message()));
    default:
      cannotCapture(QStringLiteral("the desktop portal failed: %1").arg(error.message()));
  }
}

// The file, opened without following a link and without waiting on a pipe,
// when it is a regular file within the size limit.
QByteArray readBoundedFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) badAnswer(QStringLiteral("its file %1 cannot be opened.").arg(path));
  const qint64 limit = MaxScreenshotFileBytes();
  struct stat info {};
  QByteArray bytes;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit;
  if (ok) {
    // Never more than the limit, even if the file grows meanwhile.
    bytes.resize(info.st_size + 1);
    qint64 got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
      if (n <= 0) break;
      got += n;
    }
    ok = got <= info.st_size && got > 0;
    bytes.truncate(got);
  }
  ::close(fd);
  if (!ok)
    badAnswer(QStringLiteral("%1 is not a picture file of at most %2 bytes.").arg(path).arg(limit));
  return bytes;
}

bool desktopSizeAllowed(QSize size) {
  return size.isValid() && !size.isEmpty() && size.width() <= kMaxDesktopSide &&
         size.height() <= kMaxDesktopSide;
}

// The portal's backends write their file into the pictures folder (GNOME,
// KDE: KDE's cancels when the folder is missing), the home folder (GNOME,
// where no pictures folder is named) or into /tmp (wlroots).
QString picturesFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

bool inBackendsPlace(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  const QString pictures = QDir::cleanPath(picturesFolder());
  return folder == QLatin1String("/tmp") || folder == QDir::homePath() || folder == pictures ||
         QFileInfo(folder).absolutePath() == pictures;  // GNOME's Pictures/Screenshots
}

struct timespec coarseNow() {
  struct timespec now {};
  // The clock the kernel stamps files with, so that a file made after this
  // moment never carries an earlier time.
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

bool notBefore(const struct statx_timestamp& stamp, const struct timespec& moment) {
  return stamp.tv_sec > moment.tv_sec ||
         (stamp.tv_sec == moment.tv_sec && stamp.tv_nsec >= moment.tv_nsec);
}

// The portal's file, once read, when it is the one made for this request: a
// regular file of this user, one name only, in a place where backends write,
// created (or, where the file system keeps no creation time, changed) since
// the request was made. Anything else may be the user's and stays.
void removeFileMadeSince(const QString& path, const struct timespec& asked) {
  struct statx info {};
  const QByteArray name = QFile::encodeName(path);
  if (statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
            &info) != 0)
    return;
  const bool made = (info.stx_mask & STATX_BTIME) ? notBefore(info.stx_btime, asked)
                                                  : notBefore(info.stx_ctime, asked);
  if (S_ISREG(info.stx_mode) && info.stx_nlink == 1 && info.stx_uid == geteuid() && made &&
      inBackendsPlace(path))
    ::unlink(name.constData());
}

}  // namespace

StoredAnswer StoredScreenshotAnswer(const QDBusConnection& bus) {
  if (!bus.isConnected()) return StoredAnswer::kNone;
  QDBusMessage lookup = QDBusMessage::createMethodCall(kPermissionStore, kPermissionStoreObject,
                                                       kPermissionStore, QStringLiteral("Lookup"));
  lookup << kScreenshotTable << kScreenshotTable;
  const QDBusMessage reply = bus.call(lookup, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return StoredAnswer::kNone;  // no store, or nothing stored yet
  using Permissions = QMap<QString, QStringList>;
  qDBusRegisterMetaType<Permissions>();
  const Permissions permissions =
      qdbus_cast<Permissions>(reply.arguments().constFirst().value<QDBusArgument>());
  // Programs outside a sandbox are stored under the empty application id.
  const QStringList answer = permissions.value(QString());
  if (answer.contains(QLatin1String("no"))) return StoredAnswer::kNo;
  if (answer.contains(QLatin1String("yes"))) return StoredAnswer::kYes;
  return StoredAnswer::kNone;
}

bool DesktopAsksBeforeScreenshots() {
  const QStringList desktops =
      qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

qint64 MaxScreenshotFileBytes() {
  // Four bytes a pixel and a filter byte a row; stored blocks of a PNG
  // without compression add 5 bytes in 65535, the chunks a little more.
  const qint64 raw = qint64(kMaxDesktopSide) * (qint64(kMaxDesktopSide) * 4 + 1);
  return raw + raw / 65535 * 5 + (qint64(1) << 20);
}

bool ScreenshotAvailable(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kObject, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kScreenshot << QStringLiteral("version");
  return bus.call(get, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

QString LocalFileOfAnswer(const QString& uri) {
  const QUrl url(uri, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.isLocalFile() ||
      !(url.host().isEmpty() || url.host() == QLatin1String("localhost")) || url.hasQuery() ||
      url.hasFragment())
    badAnswer(QStringLiteral("it names \"%1\", which is not a file on this machine.").arg(uri));
  // Not toLocalFile(): it keeps a named host, as in "//localhost/tmp/x".
  const QString path = url.path(QUrl::FullyDecoded);
  // A NUL (%00) would end the name the system sees: "shot.png%00.txt" is not "shot.png".
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
    badAnswer(QStringLiteral("it names \"%1\", which is not a file on this machine.").arg(uri));
  return path;
}

QImage ReadScreenshotFile(const QString& path) {
  QByteArray bytes = readBoundedFile(path);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(static_cast<int>(MaxScreenshotFileBytes() >> 20) + 1);
  const QSize size = reader.size();
  if (!desktopSizeAllowed(size))
    badAnswer(QStringLiteral("%1 is not a picture of a desktop up to %2 x %2 pixels.")
                  .arg(path)
                  .arg(kMaxDesktopSide));
  // A PNG (what the portals write) is decoded straight into the screen's
  // 32-bit bitmap, so that the picture is never held twice.
  QImage image;
  try {
    image = reader.format() == "png" ? decodePng(bytes, desktopSizeAllowed, PngAlpha::Drop)
                                     : reader.read();
  } catch (const std::bad_alloc&) {
    raise(err::kOutOfMemory);
  }
  if (image.isNull() || image.size() != size)
    badAnswer(QStringLiteral("%1 cannot be read as a picture.").arg(path));
  return image;
}

QImage TakeScreenshot(const QDBusConnection& bus, int timeoutMs) {
  if (!bus.isConnected())
    cannotCapture(QStringLiteral("there is no session bus to reach the desktop portal on."));
  QDir().mkpath(picturesFolder());
  const struct timespec asked = coarseNow();
  const QString token = newToken();
  PendingRequest request(bus, timeoutMs);
  request.listenAt(requestPath(bus, token));

  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kObject, kScreenshot, QStringLiteral("Screenshot"));
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("interactive"), false);
  call << QString() << options;  // no parent window to attach a dialog to
  request.call(call);

  if (!request.wait()) {
    request.close();
    // In tenths of a second, as waited, not as asked.
    cannotCapture(QStringLiteral("the desktop portal did not answer within %1 seconds.")
                      .arg(QString::number(qRound64(request.waitedMs() / 100.0) / 10.0)));
  }
  if (request.callError().isValid()) callFailed(request.callError());
  const uint answer = request.answerCode().value_or(kAnswerSuccess);
  if (answer == kAnswerCancelled)
    cannotCapture(QStringLiteral(
        "the desktop cancelled the screenshot: its question whether programs may take "
        "screenshots was answered No, or its portal could not take it."));
  if (answer != kAnswerSuccess) failedOtherwise(bus);
  const QString file = LocalFileOfAnswer(request.results().value(QStringLiteral("uri")).toString());
  QImage picture = ReadScreenshotFile(file);
  removeFileMadeSince(file, asked);
  return picture;
}

}  // namespace platform::portal
