#pragma once
// Helpers for tests that stand in for the desktop: environment variables set
// for one test, files written into a scratch folder, and stand-in programs
// that record how they were started.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace testsupport {

// Sets (or, with nullopt, unsets) a variable and restores it when destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<QByteArray> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  QByteArray name_;
  std::optional<QByteArray> old_;
};

// A private XDG_RUNTIME_DIR (mode 0700) and XDG_CONFIG_HOME, in a scratch
// folder that goes with the object.
class SessionFolders {
 public:
  SessionFolders();
  bool valid() const { return dir_.isValid(); }
  QString runtime() const { return dir_.filePath(QStringLiteral("runtime")); }
  QString config() const { return dir_.filePath(QStringLiteral("config")); }

 private:
  QTemporaryDir dir_;
};

// Writes text to path, making the folders on the way.
void writeFile(const QString& path, const QByteArray& text);

// Writes an executable shell script at `script` that, when run, records its
// arguments (each followed by a NUL byte) into `record`. The record appears
// at once and complete.
void writeRecordingProgram(const QString& script, const QString& record);

// The arguments a recording program wrote, once `record` exists; nullopt when
// it has not appeared within timeoutMs.
std::optional<QStringList> waitForRecord(const QString& record, int timeoutMs = 10000);

}  // namespace testsupport
