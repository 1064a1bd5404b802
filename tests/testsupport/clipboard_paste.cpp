/*
 * Pastes through an xclip child process, and adds a retrying variant for tests that put the data
 * there themselves. pasteOwnData() fills the clipboard, pastes, and keeps the result only if Qt
 * still reports ownership.
 */
#include "testsupport/clipboard_paste.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include "testsupport/waits.h"

namespace testsupport {

std::optional<QByteArray> pasteFromClipboard(const QString& type) {
  QProcess xclip;
  // timeout: a reader must never outlive a clipboard owner that stopped serving.
  xclip.start(QStringLiteral("timeout"),
              {QStringLiteral("5"), QStringLiteral("xclip"), QStringLiteral("-selection"),
               QStringLiteral("clipboard"), QStringLiteral("-t"), type, QStringLiteral("-o")});
  if (!xclip.waitForStarted(scaledMs(5000))) return std::nullopt;
  waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 8000);
  if (xclip.state() != QProcess::NotRunning) {
    xclip.kill();
    xclip.waitForFinished(1000);
    return std::nullopt;
  }
  if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) return std::nullopt;
  return xclip.readAllStandardOutput();
}

std::optional<QByteArray> pasteOwnData(const QString& type, const std::function<void()>& put) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    put();
    auto pasted = pasteFromClipboard(type);
    // While we still own the clipboard the result is final, even nullopt; only a lost clipboard
    // leads to another attempt.
    if (QGuiApplication::clipboard()->ownsClipboard()) return pasted;
    // The pause grows from 100 to 500 ms, giving the other owner time to finish.
    pumpEvents(100 * (attempt + 1));
  }
  return std::nullopt;
}

}  // namespace testsupport
