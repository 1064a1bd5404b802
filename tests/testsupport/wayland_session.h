#pragma once
// A Wayland desktop of a test binary's own: the headless compositor with the
// desktop portal that scripts/start-wayland starts, and the steps that put
// this process on it. The compositor will not run as root, so a binary run as
// root becomes the session's unprivileged user before it makes its
// application object (see tests/wayland/session_main.cpp).

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace testsupport {

struct WaylandSessionOptions {
  // "sway" (scripts/start-wayland), "gnome" (scripts/start-gnome) or "kde"
  // (scripts/start-kde); the options below the first line are sway's.
  QString desktop = QStringLiteral("sway");
  QStringList arguments;  // more options for the desktop's start script
  double scale = 1;       // the output's scale
  bool portal = true;     // false: no portal services on the bus
  bool xwayland = false;  // an X server for X11 programs too
  QByteArray config;      // lines added to the compositor's configuration
};

class WaylandSession {
 public:
  explicit WaylandSession(const WaylandSessionOptions& options);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  bool running() const { return !variables_.isEmpty(); }
  QString error() const { return error_; }  // why it did not start
  // The variables that point programs at it (WAYLAND_DISPLAY, ...).
  const QMap<QString, QString>& variables() const { return variables_; }

  // Sets them in this process, and when running as root becomes the session's
  // user for good. False when that failed.
  bool enter();

  // The compositor's answer to a command, or nullopt when it refused.
  std::optional<QByteArray> swaymsg(const QStringList& arguments) const;
  // The output as the compositor's own screenshot tool sees it, in device
  // pixels (one output of that name, else the whole layout); a null image when
  // the tool failed.
  QImage grim(const QString& output = QString()) const;
  // KDE: presses the chords (evdev codes joined by '+': "29+31" is Ctrl+S)
  // through KWin's fake input, as a keyboard would; false when KWin refused.
  bool kwinKeys(const QStringList& chords) const;

 private:
  QString scratch_;
  QMap<QString, QString> variables_;
  QString error_;
};

// KDE: the whole workspace as KWin's own screenshot call gives it, without
// the pointer (this process must be admitted to the interface); a null image
// when KWin refused.
QImage KWinOwnScreenshot();

// What this machine lacks for a Wayland session of that desktop (a program
// of the test-bed), or an empty string when nothing is missing.
QString WaylandTestBedMissing(const QString& desktop = QStringLiteral("sway"));

}  // namespace testsupport
