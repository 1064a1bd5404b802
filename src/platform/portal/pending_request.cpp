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

}  // namespace

PendingRequest::PendingRequest(QDBusConnection bus, int timeoutMs) : bus_(std::move(bus)) {
  timer_.setSingleShot(true);
  timer_.setInterval(timeoutMs);
  connect(&timer_, &QTimer::timeout, &loop_, &QEventLoop::quit);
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
      listenAt(reply.value().path());  // an older portal may pick a path of its own
    }
    w->deleteLater();
  });
}

bool PendingRequest::wait() {
  timer_.start();
  loop_.exec(QEventLoop::ExcludeUserInputEvents);
  return answer_.has_value() || callError_.isValid();
}

void PendingRequest::onResponse(uint code, const QVariantMap& results) {
  if (answer_) return;
  answer_ = code;
  results_ = results;
  loop_.quit();
}

}  // namespace platform::portal
