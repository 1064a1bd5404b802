// The clipboard. A copied picture outlives the program: the background
// program pixorra-clipboard takes the clipboard over and serves it (or hands
// it to the desktop's clipboard manager) once this process has gone.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/core/errors.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/imaging/picture.h"

namespace platform {
namespace {

constexpr int kReadyTimeoutMs = 10000;
constexpr int kReleaseTimeoutMs = 1000;

[[noreturn]] void cantOpen() { raise(err::kCantOpenClipboard); }

[[noreturn]] void cantKeep(const QString& why) {
  raise(err::kCantOpenClipboard, ErrorText(err::kCantOpenClipboard) + QStringLiteral(": ") + why);
}

// Beside every build of the program and its tests, and in the installed
// tree, the keeper is <folder of this executable>/../libexec/pixorra.
QString keeperProgram(const QString& name) {
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  const QString keeper = QFileInfo(self.canonicalFilePath()).absolutePath() +
                         QStringLiteral("/../libexec/pixorra/") + name;
  return QFileInfo(keeper).isExecutable() ? QFileInfo(keeper).canonicalFilePath() : QString();
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Starts the keeper as a process of its own session, not a child of this
// one, so that nothing waits for it and it survives our end. Its standard
// input and output are the two returned sockets' far ends; it inherits no
// other file, so a script reading our output is not held open by it.
pid_t startKeeper(const QByteArray& program, const char* type, Fd& toKeeper, Fd& fromKeeper) {
  int in[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return -1;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(type), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    if (::setsid() < 0) ::_exit(1);
    const pid_t keeper = ::fork();
    if (keeper != 0) ::_exit(keeper < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_WRONLY);
    if (::dup2(in[1], 0) < 0 || ::dup2(out[1], 1) < 0 || null < 0 || ::dup2(null, 2) < 0 ||
        ::chdir("/") != 0) {
      ::_exit(1);
    }
    ::close_range(3, ~0u, 0);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(in[1]);
  ::close(out[1]);
  toKeeper.reset(in[0]);
  fromKeeper.reset(out[0]);
  if (child < 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? child : -1;
}

bool sendAll(int fd, const QByteArray& bytes) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

// The keeper's one line: "ready", or "error: why".
QString answerOf(int fd) {
  QByteArray line;
  QElapsedTimer clock;
  clock.start();
  while (!line.contains('\n') && clock.elapsed() < kReadyTimeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(kReadyTimeoutMs - clock.elapsed())) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, n);
  }
  return QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
}

QClipboard* clipboard() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) cantOpen();
  QClipboard* board = QGuiApplication::clipboard();
  if (!board) cantOpen();
  return board;
}

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// A picture on the clipboard. Another program that asks for image/png gets
// the file of the program's own writer, made once at the first request,
// rather than the toolkit's, which takes several times as long. On X11 the
// toolkit asks for every type here. Its Wayland layer encodes a picture
// itself whenever the data holds one, so there the picture is offered as
// its file types alone, each made here.
class PictureMimeData : public QMimeData {
 public:
  explicit PictureMimeData(const Picture& picture)
      : picture_(picture), asFileTypesOnly_(onWayland()) {
    if (!asFileTypesOnly_) setImageData(picture.data()->image);
  }

  QStringList formats() const override {
    if (!asFileTypesOnly_) return QMimeData::formats();
    QStringList types{QStringLiteral("image/png")};
    for (const QByteArray& type : QImageWriter::supportedMimeTypes())
      if (type != "image/png") types.append(QString::fromLatin1(type));
    return types;
  }

 protected:
  QVariant retrieveData(const QString& type, QMetaType wanted) const override {
    if (type == QLatin1String("image/png") && wanted == QMetaType::fromType<QByteArray>()) {
      const QByteArray& png = pngFile();
      if (!png.isEmpty()) return png;
    }
    if (!asFileTypesOnly_) return QMimeData::retrieveData(type, wanted);
    // This program's own reads of the clipboard.
    if (type == QLatin1String("application/x-qt-image")) return picture_.data()->image;
    return fileOfType(type);
  }

 private:
  const QByteArray& pngFile() const {
    try {
      if (png_.isEmpty()) png_ = PngData(picture_);
    } catch (const RuntimeError&) {
      // Without memory for the file the toolkit's writer has its try.
    }
    return png_;
  }

  QByteArray fileOfType(const QString& type) const {
    const QList<QByteArray> writers = QImageWriter::imageFormatsForMimeType(type.toLatin1());
    if (writers.isEmpty()) return {};
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QImageWriter(&file, writers.front()).write(picture_.data()->image);
    return file.data();
  }

  Picture picture_;
  bool asFileTypesOnly_;
  mutable QByteArray png_;
};

// What the clipboard was last given on Wayland. The toolkit's Wayland layer
// of this generation never deletes the data it is given, each holding a whole
// picture: it goes here once the clipboard has been given the next, or at the
// program's end. Watched, since a later layer deletes it itself.
class GivenOnWayland {
 public:
  ~GivenOnWayland() { delete data_.data(); }
  void replace(QMimeData* data) {
    const QPointer<QMimeData> old = std::exchange(data_, data);
    if (old != data) delete old.data();
  }

 private:
  QPointer<QMimeData> data_;
};

GivenOnWayland& givenOnWayland() {
  static GivenOnWayland given;
  return given;
}

// What SetData put on the clipboard, kept for the program's end.
Picture& copiedPicture() {
  static Picture picture;
  return picture;
}

}  // namespace

namespace Clipboard {

void Clear() {
  clipboard()->clear(QClipboard::Clipboard);
  if (onWayland()) givenOnWayland().replace(nullptr);
  copiedPicture() = Picture();
}

void SetData(const Picture& picture) {
  const PictureData* data = picture.data();
  if (!data || data->image.isNull()) raise(err::kInvalidPicture);
  QClipboard* board = clipboard();
  auto* given = new PictureMimeData(picture);
  board->setMimeData(given, QClipboard::Clipboard);
  if (onWayland()) givenOnWayland().replace(given);
  // On X11 another program may refuse to give up the selection.
  if (QGuiApplication::platformName() == QLatin1String("xcb") && !board->ownsClipboard()) {
    cantOpen();
  }
  copiedPicture() = picture;
}

void SetDataKeptAfterExit(const Picture& picture) {
  const QByteArray png = PngData(picture);
  if (png.isEmpty()) raise(err::kInvalidPicture);
  // A Wayland session's own clipboard, where the program runs natively; an X
  // display alone is served on X11 (XWayland's clipboard reaches Wayland
  // programs too).
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                       (qEnvironmentVariableIsEmpty("DISPLAY") ||
                        QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
  if (!wayland && qEnvironmentVariableIsEmpty("DISPLAY")) cantKeep(QStringLiteral("no X display"));
  const QString name =
      wayland ? QStringLiteral("pixorra-clipboard-wayland") : QStringLiteral("pixorra-clipboard");
  const QString program = keeperProgram(name);
  if (program.isEmpty()) cantKeep(QStringLiteral("%1 is not installed").arg(name));

  Fd toKeeper, fromKeeper;
  if (startKeeper(QFile::encodeName(program), "image/png", toKeeper, fromKeeper) < 0) {
    cantKeep(QStringLiteral("%1 could not be started").arg(name));
  }
  const bool sent = sendAll(toKeeper.get(), png);
  toKeeper.reset();  // the end of the picture
  const QString answer = answerOf(fromKeeper.get());
  if (answer == QLatin1String("ready")) return;
  if (answer.startsWith(QLatin1String("error: "))) cantKeep(answer.mid(7));
  cantKeep(sent ? QStringLiteral("%1 did not answer").arg(name)
                : QStringLiteral("%1 ended before it had the picture").arg(name));
}

void KeepAfterExit() {
  const Picture picture = std::exchange(copiedPicture(), Picture());
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  const QString platform = QGuiApplication::platformName();
  if (picture.Handle() == 0 || !app ||
      !(platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))) {
    return;
  }
  QClipboard* board = QGuiApplication::clipboard();
  if (!board->ownsClipboard()) return;  // another program has taken it since
  try {
    SetDataKeptAfterExit(picture);
  } catch (const RuntimeError& e) {
    std::fprintf(stderr, "pixorra: the copied picture leaves the clipboard: %s\n",
                 qPrintable(e.description));
    return;
  }
  // Let the toolkit see that the clipboard has passed on, so that it does not
  // try to hand it over again as it shuts down.
  QElapsedTimer clock;
  clock.start();
  while (board->ownsClipboard() && clock.elapsed() < kReleaseTimeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

}  // namespace Clipboard
}  // namespace platform
