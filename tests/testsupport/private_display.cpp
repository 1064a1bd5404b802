/*
 * Drives programs on a private X server, with xdotool for keys and window queries and xclip for
 * the clipboard. Tools run in environment(), which points them at that display and at the scratch
 * folders instead of the user's session. Windows are found by polling visibleWindows(), which asks
 * xdotool afresh each time. The helpers built on pressKeys() repeat a key until its effect shows,
 * because a single press may be lost.
 */
#include "testsupport/private_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "testsupport/processes.h"
#include "testsupport/waits.h"

namespace testsupport {

PrivateDisplay::PrivateDisplay(const QStringList& screens) : server_(screens) {}

QString PrivateDisplay::configHome() const { return session_.config(); }

bool PrivateDisplay::writeConfig(const QString& relative, const QByteArray& text) const {
  const QString path = configHome() + QLatin1Char('/') + relative;
  // QFile does not create missing folders. Should this fail, the open below fails too and gives
  // the false.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QProcessEnvironment PrivateDisplay::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display());
  // With this variable left in, a toolkit could connect to the user's Wayland session instead of
  // the private display; the xcb setting below holds Qt programs to X11 as well.
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session_.runtime());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
  // Port 9 (discard) on loopback: nothing listens, every request fails at once.
  env.insert(QStringLiteral("PIXORRA_SITE_URL"), QStringLiteral("http://127.0.0.1:9"));
  return env;
}

bool PrivateDisplay::start(QProcess& app, const QString& program) const {
  return start(app, program, environment());
}

bool PrivateDisplay::start(QProcess& app, const QString& program,
                           const QProcessEnvironment& env) const {
  // Environment and channel mode count only when set before the start. Forwarded output is not
  // kept by QProcess, so the caller cannot read it from app.
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::ForwardedChannels);
  startTiedToThisProcess(app, program, {});
  // True means that the program is running, not that it has a window yet; waitForWindow() is for
  // that.
  return app.waitForStarted(scaledMs(5000));
}

std::optional<QByteArray> PrivateDisplay::run(const QString& program, const QStringList& args,
                                              int timeoutMs) const {
  // The qualified name is needed: inside the class, plain run means this member.
  const Ran ran = testsupport::run(program, args, {.env = environment(), .timeoutMs = timeoutMs});
  if (!ran.ok()) return std::nullopt;
  return ran.out;
}

void PrivateDisplay::pressKeys(const XWindow& window, const QString& keys) const {
  // Without a window argument, xdotool's key command types into whichever window has the focus, so
  // the focus has to be there first; --sync waits for it.
  run(QStringLiteral("xdotool"),
      {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.id});
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

std::optional<XWindow> PrivateDisplay::pressKeysUntil(
    const XWindow& window, const QString& keys,
    const std::function<bool(const XWindow&)>& match) const {
  std::optional<XWindow> shown;
  // Each round waits up to 3 s (scaled) before the keys go out again, so they may be sent a second
  // time while a slow window is still opening.
  for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
    pressKeys(window, keys);
    shown = waitForWindow(match, 3000);
  }
  return shown;
}

void PrivateDisplay::endWithCtrlX(QProcess& app, const XWindow& main, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  // waitForFinished() also does the work of updating app.state(), which would not change in this
  // loop otherwise. It returns early when the program ends, so the key goes out about every two
  // seconds until then.
  while (app.state() != QProcess::NotRunning && clock.elapsed() < scaledMs(timeoutMs)) {
    pressKeys(main, QStringLiteral("ctrl+x"));
    app.waitForFinished(2000);
  }
}

std::optional<QByteArray> PrivateDisplay::paste(const QString& type) const {
  // xclip can hang when the clipboard's owner does not answer. The timeout tool ends it after 5 s
  // with a non-zero code, which run() turns into nullopt.
  return run(QStringLiteral("timeout"),
             {QStringLiteral("5"), QStringLiteral("xclip"), QStringLiteral("-selection"),
              QStringLiteral("clipboard"), QStringLiteral("-t"), type, QStringLiteral("-o")});
}

std::optional<QByteArray> PrivateDisplay::copyAndPastePng(const XWindow& main) const {
  std::optional<QByteArray> png;
  // No data and empty data both count as not copied yet and lead to another round.
  for (int attempt = 0; attempt < 5 && !(png && !png->isEmpty()); ++attempt) {
    pressKeys(main, QStringLiteral("ctrl+c"));
    png = paste(QStringLiteral("image/png"));
  }
  // After five empty rounds the caller gets nullopt, so a value returned here has at least one
  // byte.
  if (png && png->isEmpty()) return std::nullopt;
  return png;
}

std::optional<QByteArray> PrivateDisplay::captureScreenAndCopy(
    std::optional<XWindow>& main, const std::function<bool(const XWindow&)>& isMain) const {
  std::optional<QByteArray> png;
  for (int attempt = 0; attempt < 5 && main && !(png && !png->isEmpty()); ++attempt) {
    pressKeys(*main, QStringLiteral("ctrl+s"));
    // The window is looked up anew because its id may differ after the capture. If it does not
    // come back, main is left empty for the caller to see and the rounds end.
    main = waitForWindow(isMain);
    if (!main) break;
    pressKeys(*main, QStringLiteral("ctrl+c"));
    png = paste(QStringLiteral("image/png"));
    // Sent without pressKeys(), which would move the focus to the main window and away from the
    // message box that Return is to answer.
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
  }
  if (png && png->isEmpty()) return std::nullopt;
  return png;
}

std::vector<XWindow> PrivateDisplay::visibleWindows() const {
  std::vector<XWindow> windows;
  // The empty pattern matches every window by name, class or class name.
  const auto ids = run(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QString()});
  if (!ids) return windows;
  for (const QByteArray& line : ids->split('\n')) {
    const QString id = QString::fromUtf8(line.trimmed());
    if (id.isEmpty()) continue;
    const auto geometry = run(QStringLiteral("xdotool"),
                              {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    if (!geometry) continue;  // gone meanwhile
    XWindow w;
    w.id = id;
    // The output has one field a line: "WIDTH=640" is split at the '=' into the key WIDTH and the
    // value 640. Other keys are ignored.
    for (const QByteArray& field : geometry->split('\n')) {
      const int eq = field.indexOf('=');
      if (eq < 0) continue;
      const QByteArray key = field.left(eq);
      const int value = field.mid(eq + 1).trimmed().toInt();
      if (key == "X") w.x = value;
      if (key == "Y") w.y = value;
      if (key == "WIDTH") w.width = value;
      if (key == "HEIGHT") w.height = value;
    }
    // Only the line end that xdotool adds is cut, so spaces in the title stay. A window whose name
    // or pid cannot be read is still listed, with the defaults.
    if (const auto name = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}))
      w.name = QString::fromUtf8(*name).chopped(name->endsWith('\n') ? 1 : 0);
    if (const auto pid = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), id}))
      w.pid = pid->trimmed().toLongLong();
    windows.push_back(w);
  }
  return windows;
}

std::optional<XWindow> PrivateDisplay::waitForWindow(
    const std::function<bool(const XWindow&)>& match, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  // The windows are looked at once even with a timeout of 0. Each look starts several xdotool
  // processes, so the wait can run past timeoutMs.
  do {
    for (const XWindow& w : visibleWindows())
      if (match(w)) return w;
    QThread::msleep(100);
  } while (clock.elapsed() < scaledMs(timeoutMs));
  return std::nullopt;
}

bool PrivateDisplay::waitForNoWindow(const std::function<bool(const XWindow&)>& match,
                                     int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  do {
    bool any = false;
    // Once one window matches, match is not called for the rest of this round.
    for (const XWindow& w : visibleWindows()) any = any || match(w);
    if (!any) return true;
    QThread::msleep(100);
  } while (clock.elapsed() < scaledMs(timeoutMs));
  return false;
}

}  // namespace testsupport
