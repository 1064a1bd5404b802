/*
 * Fetches sway's whole window tree as JSON over a Unix socket and searches it for the focused
 * node. Each lookup opens its own connection, sends one request, reads a fixed-size header and
 * then the body whose length that header gives. One deadline, set before connecting, bounds the
 * waits of all these steps together. Failures on the way raise through a single helper, so an
 * empty result means that the tree was read and no window had the focus.
 */
#include "platform/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/core/errors.h"

namespace platform::wayland {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMagic[] = "i3-ipc";
// Leaves out the terminating zero that the array holds, which must not go over the wire.
constexpr qsizetype kMagicLength = 6;
constexpr qsizetype kHeaderLength = kMagicLength + 8;  // magic, length, type
constexpr uint32_t kGetTree = 4;
constexpr std::chrono::seconds kAnswerWait{3};
// Bounds the length an answer may claim, 67108864 bytes, since the buffer for the body is
// allocated from it.
constexpr qsizetype kLargestTree = 64 << 20;

[[noreturn]] void unanswered(const QString& why) {
  raise(err::kDeviceUnavailable, QStringLiteral("sway's IPC socket: %1").arg(why));
}

class Socket {
 public:
  explicit Socket(const QByteArray& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the array is refused too, so the zeroed address keeps a terminating zero
    // after the copy.
    if (fd_ < 0 || path.size() >= qsizetype(sizeof address.sun_path))
      unanswered(QStringLiteral("cannot be opened"));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
      unanswered(QString::fromLocal8Bit(std::strerror(errno)));
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A stream socket may take only part of the bytes, so the loop goes on from where the last call
  // stopped. MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would
  // end the process.
  void send(const QByteArray& bytes, Clock::time_point deadline) const {
    qsizetype done = 0;
    while (done < bytes.size()) {
      wait(POLLOUT, deadline);
      const ssize_t n =
          ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) unanswered(QStringLiteral("the request could not be sent"));
      done += n;
    }
  }

  // Returns exactly `length` bytes or raises; a peer that closes early makes recv return 0, which
  // counts as broken off.
  QByteArray receive(qsizetype length, Clock::time_point deadline) const {
    QByteArray bytes(length, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < length) {
      wait(POLLIN, deadline);
      const ssize_t n = ::recv(fd_, bytes.data() + done, size_t(length - done), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) unanswered(QStringLiteral("the answer broke off"));
      done += n;
    }
    return bytes;
  }

 private:
  void wait(short events, Clock::time_point deadline) const {
    for (;;) {
      // Worked out anew each round, so a signal that interrupts poll does not extend the deadline.
      // Less than a millisecond left rounds down to 0 and counts as expired.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) unanswered(QStringLiteral("no answer within %1 s").arg(kAnswerWait.count()));
      pollfd fd{.fd = fd_, .events = events, .revents = 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(left));
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) unanswered(QString::fromLocal8Bit(std::strerror(errno)));
    }
  }

  int fd_;
};

// `length` counts the payload alone, without these 14 bytes; both numbers go out in the machine's
// own byte order.
QByteArray header(uint32_t length, uint32_t type) {
  QByteArray bytes(kMagic, kMagicLength);
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
  return bytes;
}

QJsonObject tree() {
  const auto deadline = Clock::now() + kAnswerWait;
  const Socket socket(qgetenv("SWAYSOCK"));
  socket.send(header(0, kGetTree), deadline);
  const QByteArray head = socket.receive(kHeaderLength, deadline);
  uint32_t length = 0;
  std::memcpy(&length, head.constData() + kMagicLength, sizeof length);
  // Must come before the body is received, as the length means nothing without the magic.
  if (!head.startsWith(kMagic) || qsizetype(length) > kLargestTree)
    unanswered(QStringLiteral("the answer is not sway's"));
  const QJsonDocument answer = QJsonDocument::fromJson(socket.receive(length, deadline));
  if (!answer.isObject()) unanswered(QStringLiteral("the tree could not be read"));
  return answer.object();
}

QRect rectOf(const QJsonObject& object) {
  return QRect(object[QLatin1String("x")].toInt(), object[QLatin1String("y")].toInt(),
               object[QLatin1String("width")].toInt(), object[QLatin1String("height")].toInt());
}

// sway's rect leaves out the title bar, which deco_rect's height gives.
std::optional<FocusedWindow> focusedIn(const QJsonObject& node) {
  const QString type = node[QLatin1String("type")].toString();
  if (node[QLatin1String("focused")].toBool()) {
    // The focus can rest on a node that is no window, such as a workspace.
    if (type != QLatin1String("con") && type != QLatin1String("floating_con")) return std::nullopt;
    const QRect rect = rectOf(node[QLatin1String("rect")].toObject());
    const int title = rectOf(node[QLatin1String("deco_rect")].toObject()).height();
    // Only the top edge moves: a rect at y 130, 600 high, with a title of 30 becomes y 100, 630
    // high.
    return FocusedWindow{.id = node[QLatin1String("id")].toInteger(),
                         .rect = rect.adjusted(0, -title, 0, 0)};
  }
  // Depth first, tiled children before floating ones; the first window found ends the search.
  for (const char* children : {"nodes", "floating_nodes"}) {
    for (const QJsonValue child : node[QLatin1String(children)].toArray())
      if (auto found = focusedIn(child.toObject())) return found;
  }
  return std::nullopt;
}

}  // namespace

bool SwayIpcNamed() { return !qEnvironmentVariableIsEmpty("SWAYSOCK"); }

std::optional<FocusedWindow> SwayFocusedWindow() { return focusedIn(tree()); }

}  // namespace platform::wayland
