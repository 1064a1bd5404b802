/*
 * Runs xclip as a child process to read one clipboard type and returns its raw output. A failed
 * start, a hang, a crash or a non-zero exit code all give nullopt, whereas a successful run
 * without output gives an empty array.
 */
#include "testlib/clipboard_paste.h"

#include <QProcess>

#include "testlib/gui_wait.h"

namespace testlib {

std::optional<QByteArray> pasteFromClipboard(const QString& type) {
  QProcess xclip;
  // timeout: a reader must never outlive a clipboard owner that stopped serving.
  xclip.start(QStringLiteral("timeout"),
              {QStringLiteral("5"), QStringLiteral("xclip"), QStringLiteral("-selection"),
               QStringLiteral("clipboard"), QStringLiteral("-t"), type, QStringLiteral("-o")});
  if (!xclip.waitForStarted(5000)) return std::nullopt;
  // The 8 s limit exceeds the child's own 5 s, so kill() is only a fallback.
  waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 8000);
  if (xclip.state() != QProcess::NotRunning) {
    xclip.kill();
    xclip.waitForFinished(1000);
    return std::nullopt;
  }
  if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) return std::nullopt;
  return xclip.readAllStandardOutput();
}

}  // namespace testlib
