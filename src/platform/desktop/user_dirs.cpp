#include "platform/desktop/user_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace platform {
namespace {

QString configHome() {
  const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
  return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.config");
}

// A value of user-dirs.dirs: a double-quoted "$HOME/relative" or "/absolute"
// path with shell escapes. Anything else names no folder.
std::optional<QString> folderOf(QStringView value) {
  value = value.trimmed();
  if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"')) return std::nullopt;
  QString path;
  const QStringView quoted = value.sliced(1, value.size() - 2);
  for (qsizetype i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == u'\\' && i + 1 < quoted.size()) ++i;
    path += quoted[i];
  }
  if (path.startsWith(QLatin1String("$HOME"))) {
    const QString rest = path.mid(5);
    if (!rest.isEmpty() && !rest.startsWith(u'/')) return std::nullopt;
    return QDir::homePath() + rest;
  }
  if (!QDir::isAbsolutePath(path)) return std::nullopt;
  return path;
}

// The file's text when it is a regular file of a sensible size. Opened
// without waiting, so that a pipe in its place (or swapped in after a check)
// cannot hold up the dialog that asks for the folder.
std::optional<QByteArray> readSmallRegularFile(const QString& path) {
  constexpr qint64 kMostBytes = 1 << 20;
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QFile file;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostBytes ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  return file.read(kMostBytes);
}

std::optional<QString> userDirectory(const QString& name) {
  const std::optional<QByteArray> text =
      readSmallRegularFile(configHome() + QStringLiteral("/user-dirs.dirs"));
  if (!text) return std::nullopt;
  const QString key = QStringLiteral("XDG_%1_DIR").arg(name);
  std::optional<QString> folder;
  for (const QByteArray& raw : text->split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(u'#')) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0 || QStringView(line).left(equals).trimmed() != key) continue;
    folder = folderOf(QStringView(line).sliced(equals + 1));  // the last line counts
  }
  return folder;
}

}  // namespace

QString UserPicturesFolder() {
  const std::optional<QString> pictures = userDirectory(QStringLiteral("PICTURES"));
  if (pictures && QFileInfo(*pictures).isDir()) return QDir::cleanPath(*pictures);
  return QDir::homePath();
}

}  // namespace platform
