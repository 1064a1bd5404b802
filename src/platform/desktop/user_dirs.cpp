#include "platform/desktop/user_dirs.h"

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

std::optional<QString> userDirectory(const QString& name) {
  QFile file(configHome() + QStringLiteral("/user-dirs.dirs"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  const QString key = QStringLiteral("XDG_%1_DIR").arg(name);
  std::optional<QString> folder;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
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
