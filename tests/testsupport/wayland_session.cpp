/*
 * Starts a desktop session through an outside script and moves this process onto it. The
 * constructor waits for the script to exit and keeps the variables it printed; the folder named
 * among them identifies the session, and the destructor hands it to the stop script. The helpers
 * that run swaymsg, grim and the key presser pass no variables of their own, so they find the
 * session through this process's environment, which enter() sets. Call enter() before them, and
 * before the application object is made.
 */
#include "testsupport/wayland_session.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>

namespace testsupport {
namespace {

const QString kScripts = QStringLiteral(PIXORRA_SOURCE_DIR "/scripts/");

// The script prints lines of the form: export NAME='value'
QMap<QString, QString> parseExports(const QByteArray& text) {
  // The row must end with the closing quote, and what lies between the quotes is taken as it
  // stands, with no unescaping: export DISPLAY=':1' gives DISPLAY the value :1. Other rows are
  // skipped.
  static const QRegularExpression line(QStringLiteral("^export ([A-Za-z_][A-Za-z0-9_]*)='(.*)'$"));
  QMap<QString, QString> variables;
  for (const QByteArray& row : text.split('\n')) {
    const auto match = line.match(QString::fromUtf8(row));
    if (match.hasMatch()) variables.insert(match.captured(1), match.captured(2));
  }
  return variables;
}

// The script's own last word on its failure ("start-gnome: ..."), after any
// log it showed; else the last line it wrote.
QString reasonOf(const QString& script, const QByteArray& said) {
  // Trimming drops the final newline, which would leave an empty last row. Splitting gives at
  // least one element even for empty output, so last() below is valid.
  const QList<QByteArray> lines = said.trimmed().split('\n');
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    if (line->startsWith(script.toUtf8() + ':')) return QString::fromUtf8(*line);
  }
  return QString::fromUtf8(lines.last());
}

}  // namespace

// Stops at the first thing missing, so the answer names one item even when several are absent. A
// desktop other than gnome or kde is checked as sway.
QString WaylandTestBedMissing(const QString& desktop) {
  QStringList tools{"dbus-daemon", "dbus-send", "pipewire"};
  QStringList services{"/usr/libexec/xdg-desktop-portal"};
  if (desktop == QLatin1String("gnome")) {
    tools << "gnome-shell"
          << "wireplumber"
          << "gdbus"
          << "gsettings";
    services << "/usr/libexec/xdg-desktop-portal-gnome";
  } else if (desktop == QLatin1String("kde")) {
    tools << "kwin_wayland"
          << "wireplumber";
    services << "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
  } else {
    tools << "sway"
          << "swaymsg"
          << "grim";
    services << "/usr/libexec/xdg-desktop-portal-wlr";
  }
  for (const QString& tool : tools) {
    if (QStandardPaths::findExecutable(tool).isEmpty())
      return QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(tool);
  }
  // Given by full path because these services are not looked up on PATH.
  for (const QString& service : services) {
    if (!QFile::exists(service))
      return QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(service);
  }
  const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms/libqwayland-generic.so");
  if (!QFile::exists(plugin))
    return QStringLiteral("Qt's Wayland platform plugin is not installed (qt6-wayland)");
  return QString();
}

WaylandSession::WaylandSession(const WaylandSessionOptions& options) {
  const bool sway = options.desktop == QLatin1String("sway");
  const QString script = sway ? QStringLiteral("start-wayland") : "start-" + options.desktop;
  QStringList arguments = options.arguments;
  if (sway) arguments << QStringLiteral("--scale") << QString::number(options.scale);
  if (!options.portal) arguments << QStringLiteral("--no-portal");
  if (options.xwayland) arguments << QStringLiteral("--xwayland");
  // Declared out here so that the file outlives the script's run: it is removed when the
  // constructor returns.
  QTemporaryFile config;
  if (sway && !options.config.isEmpty()) {
    config.setAutoRemove(true);
    if (!config.open() || config.write(options.config) != options.config.size()) {
      error_ = QStringLiteral("cannot write the compositor's configuration");
      return;
    }
    // Closing writes out what is still buffered, so the script reads the whole text; the file
    // itself stays.
    config.close();
    arguments << QStringLiteral("--config") << config.fileName();
  }
  QProcess start;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The session goes when this process does, however it ends.
  environment.insert(QStringLiteral("PIXORRA_WAYLAND_OWNER_PID"), QString::number(getpid()));
  start.setProcessEnvironment(environment);
  // Standard output carries the exports and standard error the messages, so the two must not mix.
  start.setProcessChannelMode(QProcess::SeparateChannels);
  start.start(kScripts + script, arguments);
  // The script has to exit while the session runs on. The wait is also false when the script could
  // not be started or is still busy after two minutes.
  if (!start.waitForFinished(120000) || start.exitStatus() != QProcess::NormalExit ||
      start.exitCode() != 0) {
    const QByteArray said = start.readAllStandardError();
    std::fwrite(said.constData(), 1, static_cast<size_t>(said.size()), stderr);
    error_ = script + QStringLiteral(" failed: ") + reasonOf(script, said);
    start.kill();
    return;
  }
  variables_ = parseExports(start.readAllStandardOutput());
  scratch_ = variables_.value(QStringLiteral("PIXORRA_WAYLAND_DIR"));
  // Without the folder the destructor could not name the session to stop. Clearing the variables
  // makes running() false.
  if (scratch_.isEmpty()) {
    error_ = script + QStringLiteral(" named no session");
    variables_.clear();
  }
}

WaylandSession::~WaylandSession() {
  // Empty unless the constructor got a session, so there is nothing to stop.
  if (scratch_.isEmpty()) return;
  QProcess stop;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PIXORRA_WAYLAND_DIR"), scratch_);
  stop.setProcessEnvironment(environment);
  stop.start(kScripts + QStringLiteral("stop-wayland"), {QStringLiteral("--clean")});
  stop.waitForFinished(30000);
}

// Changes the whole process and cannot be undone once root is given up. A false result can come
// after the variables, or even the user, have changed, so the caller should not carry on with the
// tests.
bool WaylandSession::enter() {
  for (auto it = variables_.cbegin(); it != variables_.cend(); ++it)
    qputenv(it.key().toLocal8Bit().constData(), it.value().toLocal8Bit());
  // A DISPLAY inherited from outside would lead X11 programs to a server that is not this
  // session's.
  if (!variables_.contains(QStringLiteral("DISPLAY"))) qunsetenv("DISPLAY");
  qputenv("QT_QPA_PLATFORM", "wayland");
  qputenv("HOME", QFile::encodeName(scratch_ + QStringLiteral("/home")));
  if (geteuid() != 0) return true;
  // A missing or malformed value also reads as 0, so this refuses to go on as root.
  const uid_t uid = variables_.value(QStringLiteral("PIXORRA_WAYLAND_UID")).toUInt();
  if (uid == 0) return false;
  const gid_t gid = static_cast<gid_t>(QFileInfo(scratch_).groupId());
  // The order matters: groups and group id need root, which the last call gives up. Setting the
  // real, effective and saved ids together leaves no way back.
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
    return false;
  // A process that changed its user is not inspectable by that user, and the
  // portal refuses callers whose /proc entries it cannot open.
  return prctl(PR_SET_DUMPABLE, 1) == 0;
}

std::optional<QByteArray> WaylandSession::swaymsg(const QStringList& arguments) const {
  QProcess process;
  process.start(QStringLiteral("swaymsg"), arguments);
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

QImage WaylandSession::grim(const QString& output) const {
  QStringList arguments{QStringLiteral("-t"), QStringLiteral("ppm")};
  if (!output.isEmpty()) arguments << QStringLiteral("-o") << output;
  QProcess process;
  // The dash sends the picture to standard output, so no file is needed.
  process.start(QStringLiteral("grim"), arguments << QStringLiteral("-"));
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return QImage();
  return QImage::fromData(process.readAllStandardOutput(), "PPM")
      .convertToFormat(QImage::Format_RGB32);
}

// The picture comes in two parts: the D-Bus answer describes its size, stride and format, and the
// raw pixels arrive through a pipe whose write end is passed along with the call.
QImage KWinOwnScreenshot() {
  int ends[2];
  // Close-on-exec keeps both ends out of programs started meanwhile; a stray write end would keep
  // readAll() from reaching the end.
  if (pipe2(ends, O_CLOEXEC) != 0) return QImage();
  QDBusMessage answer;
  {
    // The message holds a copy of the write end: it goes before the reading.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    call << QVariantMap{{QStringLiteral("include-cursor"), false},
                        {QStringLiteral("native-resolution"), true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
    ::close(ends[1]);
    answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
  }
  QFile pixels;
  QByteArray data;
  // Once opened, the QFile closes the read end itself; on a refused call or failed open it is
  // closed by hand.
  if (answer.type() == QDBusMessage::ReplyMessage &&
      pixels.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    data = pixels.readAll();  // until KWin closes its end
  else
    ::close(ends[0]);
  if (data.isEmpty()) return QImage();
  const QVariantMap shape = qdbus_cast<QVariantMap>(answer.arguments().value(0));
  // This image only borrows the bytes in data. Converting to the format it already has would share
  // them still, hence the explicit copy in that case.
  const QImage shot(reinterpret_cast<const uchar*>(data.constData()),
                    shape.value(QStringLiteral("width")).toInt(),
                    shape.value(QStringLiteral("height")).toInt(),
                    shape.value(QStringLiteral("stride")).toInt(),
                    QImage::Format(shape.value(QStringLiteral("format")).toInt()));
  // Pixels of its own before the data goes.
  return shot.format() == QImage::Format_RGB32 ? shot.copy()
                                               : shot.convertToFormat(QImage::Format_RGB32);
}

bool WaylandSession::kwinKeys(const QStringList& chords) const {
  QProcess process;
  process.start(QStringLiteral(PIXORRA_KWIN_KEYS), chords);
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

}  // namespace testsupport
