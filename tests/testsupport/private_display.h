#pragma once
// An X server of a test's own for end-to-end tests of the built program:
// an Xvfb on a free display, scratch XDG folders, and xdotool queries on it.
//
//   testsupport::PrivateDisplay x;
//   ASSERT_TRUE(x.running());
//   QProcess app;
//   ASSERT_TRUE(x.start(app));
//   auto main = x.waitForWindow([&](const testsupport::XWindow& w) {
//     return w.name == "Tessavine Software's Pixorra"; });

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "testsupport/scratch_env.h"
#include "testsupport/x_server.h"

namespace testsupport {

struct XWindow {
  QString id;  // as xdotool prints it
  QString name;
  int x = 0, y = 0, width = 0, height = 0;
  qint64 pid = 0;  // _NET_WM_PID, 0 when the window has none
};

class PrivateDisplay {
 public:
  // Each screen as Xvfb takes it, e.g. "1024x768x24".
  explicit PrivateDisplay(const QStringList& screens = {QStringLiteral("1024x768x24")});

  bool running() const { return session_.valid() && server_.running(); }
  QString display() const { return server_.display(); }  // ":N"
  // The scratch XDG_CONFIG_HOME that environment() hands to programs.
  QString configHome() const;
  // Writes a file below configHome(), e.g. "Pixorra/Pixorra.conf".
  bool writeConfig(const QString& relative, const QByteArray& text) const;

  // This process's environment pointed at the display and the scratch
  // folders, with the maker's site on a closed loopback port.
  QProcessEnvironment environment() const;

  // Starts a program (the built one unless named) in environment(), or in
  // `env`, its output forwarded to the test's; false when it did not start.
  // It is ended should the test binary die first.
  bool start(QProcess& app, const QString& program = QStringLiteral(PIXORRA_BINARY)) const;
  bool start(QProcess& app, const QString& program, const QProcessEnvironment& env) const;

  // Runs a tool on the display; its standard output, or nullopt when it
  // cannot start, fails or outlives timeoutMs.
  std::optional<QByteArray> run(const QString& program, const QStringList& args,
                                int timeoutMs = 10000) const;

  // Gives the window the focus, then types the keys (xdotool's names, e.g.
  // "ctrl+x"). Without a window manager the focus may arrive late, so a key
  // that must land is sent again until it has had its effect.
  void pressKeys(const XWindow& window, const QString& keys) const;
  // Presses the keys on the window until a window that satisfies match
  // shows, for keys that open one; that window, or nullopt after five tries.
  std::optional<XWindow> pressKeysUntil(const XWindow& window, const QString& keys,
                                        const std::function<bool(const XWindow&)>& match) const;
  // Presses Ctrl+X on the main window until the program has ended (at most
  // timeoutMs); the caller checks how it ended.
  void endWithCtrlX(QProcess& app, const XWindow& main, int timeoutMs = 10000) const;

  // Ctrl+S, then Ctrl+C on the main window (answering the copy's message
  // box), and the clipboard's image/png as another program pastes it; a round
  // in which the capture had not landed yet is tried again. `main` follows
  // the window as it comes back after the capture. nullopt when nothing was
  // copied.
  std::optional<QByteArray> captureScreenAndCopy(
      std::optional<XWindow>& main, const std::function<bool(const XWindow&)>& isMain) const;
  // The clipboard's data of one type, as another program pastes it.
  std::optional<QByteArray> paste(const QString& type) const;
  // Ctrl+C on the main window until the clipboard holds a PNG; nullopt when
  // it never did.
  std::optional<QByteArray> copyAndPastePng(const XWindow& main) const;

  // Mapped windows now on screen (top-level, as xdotool finds them).
  std::vector<XWindow> visibleWindows() const;
  // Polls until a mapped window satisfies match; nullopt after timeoutMs.
  std::optional<XWindow> waitForWindow(const std::function<bool(const XWindow&)>& match,
                                       int timeoutMs = 15000) const;
  // Polls until no mapped window satisfies match.
  bool waitForNoWindow(const std::function<bool(const XWindow&)>& match,
                       int timeoutMs = 15000) const;

 private:
  SessionFolders session_;
  XServer server_;
};

}  // namespace testsupport
