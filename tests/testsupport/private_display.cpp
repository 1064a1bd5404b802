#include "testlib/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <string>

extern char** environ;

namespace testlib {

namespace {

// The descriptor Xvfb writes its display number to, in the child.
constexpr int kDisplayFd = 9;

bool waitForExit(pid_t pid, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0) return true;
    QThread::msleep(20);
  }
  return false;
}

}  // namespace

PrivateDisplay::PrivateDisplay(const QStringList& screens) {
  if (!scratch_.isValid()) return;
  QDir(scratch_.path()).mkpath(QStringLiteral("runtime"));
  QDir(scratch_.path()).mkpath(QStringLiteral("config"));
  chmod(QFile::encodeName(scratch_.filePath(QStringLiteral("runtime"))).constData(), 0700);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;

  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten",
                                   "tcp"};
  for (int i = 0; i < screens.size(); ++i) {
    args.push_back("-screen");
    args.push_back(std::to_string(i));
    args.push_back(screens[i].toStdString());
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return;
  }
  pid_ = pid;

  // The number arrives, newline-terminated, once the server accepts clients.
  std::string number;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 15000) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (!number.empty()) display_ = QStringLiteral(":") + QString::fromStdString(number);
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ <= 0) return;
  kill(static_cast<pid_t>(pid_), SIGTERM);
  if (!waitForExit(static_cast<pid_t>(pid_), 5000)) {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    waitForExit(static_cast<pid_t>(pid_), 5000);
  }
}

QString PrivateDisplay::configHome() const { return scratch_.filePath(QStringLiteral("config")); }

bool PrivateDisplay::writeConfig(const QString& relative, const QByteArray& text) const {
  const QString path = configHome() + QLatin1Char('/') + relative;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QProcessEnvironment PrivateDisplay::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_.filePath(QStringLiteral("runtime")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
  // Port 9 (discard) on loopback: nothing listens, every request fails at once.
  env.insert(QStringLiteral("PIXORRA_SITE_URL"), QStringLiteral("http://127.0.0.1:9"));
  return env;
}

std::optional<QByteArray> PrivateDisplay::run(const QString& program, const QStringList& args,
                                              int timeoutMs) const {
  QProcess tool;
  tool.setProcessEnvironment(environment());
  tool.setProcessChannelMode(QProcess::SeparateChannels);
  tool.start(program, args);
  if (!tool.waitForStarted(timeoutMs)) return std::nullopt;
  if (!tool.waitForFinished(timeoutMs)) {
    tool.kill();
    tool.waitForFinished(1000);
    return std::nullopt;
  }
  if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
  return tool.readAllStandardOutput();
}

void PrivateDisplay::pressKeys(const XWindow& window, const QString& keys) const {
  run(QStringLiteral("xdotool"),
      {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.id});
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

void PrivateDisplay::endWithCtrlX(QProcess& app, const XWindow& main, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  while (app.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
    pressKeys(main, QStringLiteral("ctrl+x"));
    app.waitForFinished(2000);
  }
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
  do {
    for (const XWindow& w : visibleWindows())
      if (match(w)) return w;
    QThread::msleep(100);
  } while (clock.elapsed() < timeoutMs);
  return std::nullopt;
}

bool PrivateDisplay::waitForNoWindow(const std::function<bool(const XWindow&)>& match,
                                     int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  do {
    bool any = false;
    for (const XWindow& w : visibleWindows()) any = any || match(w);
    if (!any) return true;
    QThread::msleep(100);
  } while (clock.elapsed() < timeoutMs);
  return false;
}

}  // namespace testlib
