/*
 * Supplies what a test needs to stand in for a desktop session: scoped variables, private XDG
 * folders and a shell script that records its arguments. The script and waitForRecord() share a
 * format, NUL-terminated arguments in a file that gets its final name only when complete.
 */
#include "testsupport/scratch_env.h"

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <stdexcept>

namespace testsupport {

ScopedEnv::ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
  // qgetenv() gives the same empty result for an unset and an empty variable, so this check is
  // what lets the destructor restore either one.
  if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
  if (value)
    qputenv(name, *value);
  else
    qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    qputenv(name_.constData(), *old_);
  else
    qunsetenv(name_.constData());
}

SessionFolders::SessionFolders() {
  if (!valid()) return;
  QDir().mkpath(runtime());
  QDir().mkpath(config());
  // mkpath() leaves the mode to the umask, but a runtime folder must be open to its owner only.
  chmod(QFile::encodeName(runtime()).constData(), 0700);
}

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

namespace {
// Single-quoted for sh: the only character to take care of is the quote itself.
QByteArray shellQuote(const QString& text) {
  QByteArray quoted = text.toUtf8();
  // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  quoted.replace('\'', "'\\''");
  return '\'' + quoted + '\'';
}
}  // namespace

void writeRecordingProgram(const QString& script, const QString& record) {
  const QByteArray target = shellQuote(record);
  // The partial file lies beside the record, so mv is a plain rename and a reader does not meet a
  // half-written record.
  const QByteArray partial = shellQuote(record + QStringLiteral(".part"));
  writeFile(script,
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " +
                partial +
                "\n"
                "mv " +
                partial + " " + target + "\n");
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

std::optional<QStringList> waitForRecord(const QString& record, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!QFileInfo::exists(record)) {
    if (timer.elapsed() > timeoutMs) return std::nullopt;
    QThread::msleep(20);
  }
  QFile file(record);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QStringList arguments;
  // Two arguments a and b give the parts a, b and an empty one, which is dropped below. An empty
  // record gives one empty part and so an empty list.
  for (const QByteArray& part : file.readAll().split('\0')) arguments << QString::fromUtf8(part);
  arguments.removeLast();  // after the last NUL
  return arguments;
}

}  // namespace testsupport
