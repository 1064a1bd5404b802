#include "platform/portal/detail/pending_request.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <utility>

namespace platform::portal {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
// Long enough for a portal that is busy; the program gives up either way.
constexpr int kCloseReplyMs = 1000;

}  // namespace

PendingRequest::PendingRequest(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {
  timer_.setSingleShot(true);
  // The default coarse timer may fire 5 % early, and the message tells the user
  // how long the program waited.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(timeoutMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    const qint64 left = timeoutMs_ - clock_.elapsed();
    if (left > 0)
      timer_.start(static_cast<int>(left));
    else
      loop_.quit();
  });
}

PendingRequest::~PendingRequest() {
  for (const QString& path : listening_)
    bus_.disconnect(kService, path, kRequest, kResponse, this, SLOT(onResponse(uint, QVariantMap)));
}

void PendingRequest::listenAt(const QString& path) {
  if (listening_.contains(path)) return;
  bus_.connect(kService, path, kRequest, kResponse, this, SLOT(onResponse(uint, QVariantMap)));
  listening_ << path;
}

void PendingRequest::call(const QDBusMessage& message) {
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QDBusObjectPath> reply = *w;
    if (reply.isError()) {
      callError_ = reply.error();
      loop_.quit();
    } else {
      handle_ = reply.value().path();
      listenAt(handle_);  // an older portal may pick a path of its own
    }
    w->deleteLater();
  });
}

bool PendingRequest::wait() {
  clock_.start();
  timer_.start();
  loop_.exec(QEventLoop::ExcludeUserInputEvents);
  waited_ = clock_.elapsed();
  return answer_.has_value() || callError_.isValid();
}

void PendingRequest::close() {
  // Before the call's reply the request's path is the one asked for.
  const QString path = handle_.isEmpty() && !listening_.isEmpty() ? listening_.first() : handle_;
  if (path.isEmpty()) return;
  bus_.call(QDBusMessage::createMethodCall(kService, path, kRequest, QStringLiteral("Close")),
            QDBus::Block, kCloseReplyMs);
}

void PendingRequest::onResponse(uint code, const QVariantMap& results) {
  if (answer_) return;
  answer_ = code;
  results_ = results;
  loop_.quit();
}

}  // namespace platform::portal
