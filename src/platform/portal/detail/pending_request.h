#pragma once
// One request to the desktop portal, waited for in a local event loop without
// user input: its Response signal, the failure of the call that made it, or
// the time limit, whichever comes first. A request given up on is withdrawn,
// so that the desktop takes down any dialog it showed for it and answers the
// next one.

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <optional>

namespace platform::portal {

class PendingRequest : public QObject {
  Q_OBJECT

 public:
  PendingRequest(QDBusConnection bus, int timeoutMs);
  ~PendingRequest() override;

  // Takes the Response signal of the request object at that path.
  void listenAt(const QString& path);
  // Makes the call that starts the request.
  void call(const QDBusMessage& message);
  // Runs until the call failed or the answer came; false when the time ran
  // out, never before the whole time has passed.
  bool wait();
  // How long wait() waited, in milliseconds.
  qint64 waitedMs() const { return waited_; }
  // Withdraws the request from the portal (Request.Close), waiting briefly
  // for the portal to take it, so that it arrives even if the program ends.
  void close();

  const QDBusError& callError() const { return callError_; }
  std::optional<uint> answerCode() const { return answer_; }
  const QVariantMap& results() const { return results_; }

 private slots:
  void onResponse(uint code, const QVariantMap& results);

 private:
  QDBusConnection bus_;
  const int timeoutMs_;
  QEventLoop loop_;
  QTimer timer_;
  QElapsedTimer clock_;
  QStringList listening_;
  QString handle_;  // the request's path as the portal answered the call
  qint64 waited_ = 0;
  QDBusError callError_;
  std::optional<uint> answer_;
  QVariantMap results_;
};

}  // namespace platform::portal
