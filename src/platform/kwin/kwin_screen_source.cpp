#include "platform/kwin/kwin_screen_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QPainter>
#include <QVariantMap>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/core/errors.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/wayland/screencopy_screen_source.h"

namespace platform::kwin {
namespace {

using Clock = std::chrono::steady_clock;

const QString kService = QStringLiteral("org.kde.KWin");
const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString kRefused = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");
const QString kNoSuchScreen = QStringLiteral("org.kde.KWin.ScreenShot2.Error.InvalidScreen");

// KWin answers once it has drawn the next frame and then writes the pixels;
// one that takes longer than this is not waited on.
constexpr auto kAnswerLimit = std::chrono::seconds(5);
constexpr int kMaxSide = 16384;

[[noreturn]] void unavailable(const QString& why) {
  raise(err::kDeviceUnavailable, QStringLiteral("KWin did not take the screenshot: %1").arg(why));
}

// Both ends of a pipe KWin writes the pixels into.
class Pipe {
 public:
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) unavailable(QStringLiteral("no pipe for the pixels"));
    read_ = ends[0];
    write_ = ends[1];
  }
  ~Pipe() {
    closeWriteEnd();
    ::close(read_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return read_; }
  int writeEnd() const { return write_; }
  // Once KWin holds its own copy: the end of the data is then KWin's closing.
  void closeWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

QDBusMessage call(const QString& method, QVariantList arguments, const Pipe& pipe) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  arguments << QVariant::fromValue(QDBusUnixFileDescriptor(pipe.writeEnd()));
  message.setArguments(arguments);
  return QDBusConnection::sessionBus().call(
      message, QDBus::Block,
      int(std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerLimit).count()));
}

// Fills `into` from the pipe until it is full, KWin closes its end, or the
// time runs out; the bytes read.
qsizetype readPixels(int fd, char* into, qsizetype size) {
  const auto deadline = Clock::now() + kAnswerLimit;
  qsizetype filled = 0;
  while (filled < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd descriptor{fd, POLLIN, 0};
    const int polled = left > 0 ? poll(&descriptor, 1, int(left)) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const ssize_t got = ::read(fd, into + filled, size_t(size - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += got;
  }
  return filled;
}

// The picture KWin describes in its answer, read from the pipe; opaque.
QImage pixelsOf(const QVariantMap& answer, int fd) {
  const int width = answer.value(QStringLiteral("width")).toInt();
  const int height = answer.value(QStringLiteral("height")).toInt();
  const qsizetype stride = answer.value(QStringLiteral("stride")).toLongLong();
  const auto format = QImage::Format(answer.value(QStringLiteral("format")).toInt());
  const bool known = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                     format == QImage::Format_ARGB32_Premultiplied;
  if (!known || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      stride < qsizetype(width) * 4 || stride > qsizetype(kMaxSide) * 4)
    unavailable(QStringLiteral("it described a picture of format %1, %2 x %3, %4 bytes a row")
                    .arg(int(format))
                    .arg(width)
                    .arg(height)
                    .arg(stride));
  QImage image(width, height, format);
  const bool packed = image.bytesPerLine() == stride;
  QByteArray rows(packed ? 0 : stride * height, Qt::Uninitialized);
  char* into = packed ? reinterpret_cast<char*>(image.bits()) : rows.data();
  if (readPixels(fd, into, stride * height) != stride * height)
    unavailable(QStringLiteral("it did not send the whole picture"));
  for (int y = 0; !packed && y < height; ++y)
    memcpy(image.scanLine(y), rows.constData() + y * stride, size_t(width) * 4);
  if (format != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
  return image;
}

// Without the pointer, each output at its own scale.
QVariantMap options(bool window) {
  QVariantMap options{{QStringLiteral("include-cursor"), false},
                      {QStringLiteral("native-resolution"), true}};
  if (window) {
    options.insert(QStringLiteral("include-decoration"), true);
    options.insert(QStringLiteral("include-shadow"), false);
  }
  return options;
}

QImage capture(const QString& method, QVariantList arguments) {
  Pipe pipe;
  const QDBusMessage answer = call(method, std::move(arguments), pipe);
  pipe.closeWriteEnd();
  if (answer.type() == QDBusMessage::ErrorMessage) {
    if (answer.errorName() == kRefused)
      unavailable(QStringLiteral(
          "it lets only a program whose installed desktop file declares "
          "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 read the screen"));
    unavailable(answer.errorMessage().isEmpty() ? answer.errorName() : answer.errorMessage());
  }
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
    unavailable(QStringLiteral("it did not answer"));
  return pixelsOf(qdbus_cast<QVariantMap>(answer.arguments().constFirst()), pipe.readEnd());
}

QImage captureScreen(const QString& name) {
  return capture(QStringLiteral("CaptureScreen"), {name, options(false)});
}

class KWinScreenSource final : public ScreenSource {
 public:
  QString Name() const override { return QStringLiteral("kwin"); }
  // Each output at its own scale and the active window; windows are KWin's
  // to place, and the pointer is left out.
  Capabilities Can() const override { return {.singleWindows = true, .perOutputPixels = true}; }

  // As the compositor tells its Wayland clients; one output whose size only a
  // screenshot tells where this process reaches no Wayland display.
  Desktop Layout() override {
    Desktop desktop = wayland::CompositorOutputs();
    if (desktop.outputs.empty())
      desktop.outputs.push_back(
          {.name = QStringLiteral("screen"), .place = QRect(), .scale = 1, .primary = true});
    return desktop;
  }

  Picture GrabDesktop() override { return makePicture(wholeDesktop(Layout())); }

  Picture GrabArea(const QRect& area) override {
    if (area.isEmpty()) return Picture();
    const Desktop desktop = Layout();
    for (const Output& output : desktop.outputs) {
      if (output.place.contains(area))
        return CutArea(GrabOutput(output), output.place.topLeft(), area, Name());
    }
    return CutArea(makePicture(wholeDesktop(desktop)), desktop.Bounds().topLeft(), area, Name());
  }

  Picture GrabOutput(const Output& output) override {
    return makePicture(output.place.isNull() ? workspace() : captureScreen(output.name));
  }

  Picture GrabActiveWindow() override {
    return makePicture(capture(QStringLiteral("CaptureActiveWindow"), {options(true)}));
  }

 private:
  static QImage workspace() {
    return capture(QStringLiteral("CaptureWorkspace"), {options(false)});
  }

  // One call where every output has one scale (KWin's workspace is then the
  // layout, pixel for pixel), else each output at its place.
  static QImage wholeDesktop(const Desktop& desktop) {
    const QRect bounds = desktop.Bounds();
    bool oneScale = true;
    for (const Output& output : desktop.outputs)
      oneScale = oneScale && output.scale == desktop.outputs.front().scale;
    if (oneScale) {
      QImage whole = workspace();
      if (bounds.isEmpty() || whole.size() == bounds.size()) return whole;
    }
    QImage whole(bounds.size(), QImage::Format_RGB32);
    whole.fill(Qt::black);  // the holes between outputs
    QPainter painter(&whole);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Output& output : desktop.outputs)
      painter.drawImage(output.place.topLeft() - bounds.topLeft(), captureScreen(output.name));
    painter.end();
    return whole;
  }
};

}  // namespace

std::unique_ptr<ScreenSource> makeScreenSource() { return std::make_unique<KWinScreenSource>(); }

// KWin checks the caller before it looks for the output, so asking for one
// that does not exist takes no screenshot and tells which answer the caller gets.
bool KWinAdmitsScreenshots() {
  if (!QDBusConnection::sessionBus().isConnected()) return false;
  try {
    Pipe pipe;
    const QDBusMessage answer =
        call(QStringLiteral("CaptureScreen"), {QString(), options(false)}, pipe);
    return answer.type() == QDBusMessage::ErrorMessage && answer.errorName() == kNoSuchScreen;
  } catch (const RuntimeError&) {
    return false;
  }
}

}  // namespace platform::kwin
