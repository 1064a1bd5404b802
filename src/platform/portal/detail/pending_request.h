#pragma once
// One request to the desktop portal, waited for in a local event loop without
// user input: its Response signal, the failure of the call that made it, or
// the time limit, whichever comes first.

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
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
  // Runs until the call failed or the answer came; false when the time ran out.
  bool wait();

  const QDBusError& callError() const { return callError_; }
  std::optional<uint> answerCode() const { return answer_; }
  const QVariantMap& results() const { return results_; }

 private slots:
  void onResponse(uint code, const QVariantMap& results);

 private:
  QDBusConnection bus_;
  QEventLoop loop_;
  QTimer timer_;
  QStringList listening_;
  QDBusError callError_;
  std::optional<uint> answer_;
  QVariantMap results_;
};

}  // namespace platform::portal
