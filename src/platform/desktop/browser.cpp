/*
 * Finds the command that shows a local HTML page in the user's browser and starts it detached. The
 * $BROWSER variable is asked first; without it, the mimeapps.list files and the installed .desktop
 * files decide which application handles HTML. The chosen Exec line is unescaped, split into
 * arguments and only then given the page, so the page's own characters are never parsed as
 * quoting. Through all of this an absent result means that no browser is associated, while a
 * Command with an empty program means that one is but its command is unusable;
 * OpenInDesktopBrowser turns the two into different answers.
 */
#include "platform/desktop/browser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <algorithm>
#include <map>
#include <vector>

namespace platform {

namespace {

const QString kHtmlType = QStringLiteral("text/html");

// An unset variable and an empty one both give an empty string, so callers treat them alike.
QString envPath(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// An absolute folder from the variable, else the fallback below $HOME.
QString baseDir(const char* name, const QString& homeRelative) {
  // An empty value is not an absolute path, so an unset variable takes the fallback too.
  const QString value = envPath(name);
  if (QDir::isAbsolutePath(value)) return value;
  return QDir::homePath() + QLatin1Char('/') + homeRelative;
}

// Splits a colon-separated folder list and keeps its order, which is the order of precedence. The
// fallback replaces only an empty variable: "/a:rel:/b" gives /a and /b, and a value holding only
// relative entries gives no folders.
QStringList baseDirs(const char* name, const QString& fallback) {
  QStringList dirs;
  const QString value = envPath(name);
  for (const QString& dir : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'))) {
    if (QDir::isAbsolutePath(dir)) dirs << dir;  // relative entries are invalid and skipped
  }
  return dirs;
}

// The user's own folder comes first, so its entries win over system-wide ones with the same ID.
QStringList applicationDirs() {
  QStringList dirs{baseDir("XDG_DATA_HOME", QStringLiteral(".local/share"))};
  dirs << baseDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
  for (QString& dir : dirs) dir += QStringLiteral("/applications");
  return dirs;
}

// Every mimeapps.list in order of precedence, desktop-specific ones first.
QStringList mimeAppsLists() {
  QStringList dirs{baseDir("XDG_CONFIG_HOME", QStringLiteral(".config"))};
  dirs << baseDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  dirs << applicationDirs();
  QStringList desktops;
  // The desktop names are lowered to match the file names: with "ubuntu:GNOME" each folder gives
  // ubuntu-mimeapps.list, gnome-mimeapps.list and then mimeapps.list.
  for (const QString& name : envPath("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'))) {
    if (!name.isEmpty()) desktops << name.toLower();
  }
  QStringList files;
  for (const QString& dir : dirs) {
    for (const QString& desktop : desktops) {
      files << dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
    }
    files << dir + QStringLiteral("/mimeapps.list");
  }
  return files;
}

// The groups of a desktop-entry style file: group -> key -> raw value.
using KeyFile = std::map<QString, std::map<QString, QString>>;

// A file that can't be opened gives an empty map, so callers need not check whether a listed path
// exists. Values stay raw here: escapes and semicolon lists are resolved by the readers. A group
// that appears twice is merged into one.
KeyFile readKeyFile(const QString& path) {
  KeyFile groups;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return groups;
  QTextStream in(&file);
  in.setEncoding(QStringConverter::Utf8);
  QString group;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      group = line.mid(1, line.size() - 2);
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Drops lines without a key or without "=", and those before the first group header.
    if (eq <= 0 || group.isEmpty()) continue;
    auto& keys = groups[group];
    const QString key = line.left(eq).trimmed();
    if (!keys.count(key)) keys[key] = line.mid(eq + 1).trimmed();  // first one counts
  }
  return groups;
}

// A missing group or key gives an empty list, the same as an empty value. Blank items are dropped,
// so the usual trailing semicolon in "a.desktop;b.desktop;" adds no third item.
QStringList listValue(const KeyFile& file, const QString& group, const QString& key) {
  const auto g = file.find(group);
  if (g == file.end()) return {};
  const auto k = g->second.find(key);
  if (k == g->second.end()) return {};
  QStringList items;
  for (const QString& item : k->second.split(QLatin1Char(';'))) {
    if (!item.trimmed().isEmpty()) items << item.trimmed();
  }
  return items;
}

// The file of a desktop file ID: "vendor-app.desktop" may live at vendor/app.desktop.
QString findDesktopFile(const QString& id) {
  for (const QString& dir : applicationDirs()) {
    const QString direct = dir + QLatin1Char('/') + id;
    if (QFileInfo(direct).isFile()) return direct;
    // Only an ID with a dash can stand for a file in a subfolder, so the costly walk through the
    // tree is skipped for the others.
    if (!id.contains(QLatin1Char('-')) || !QFileInfo(dir).isDir()) continue;
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QString relative = QDir(dir).relativeFilePath(path);
      // Turns the path into its ID before comparing: vendor/app.desktop becomes
      // vendor-app.desktop. This avoids guessing which dashes of the ID were slashes.
      if (relative.replace(QLatin1Char('/'), QLatin1Char('-')) == id) return path;
    }
  }
  return {};
}

// A name with a slash is checked as a path, a bare name is looked up on PATH.
bool executableExists(const QString& program) {
  if (program.contains(QLatin1Char('/'))) return QFileInfo(program).isExecutable();
  return !QStandardPaths::findExecutable(program).isEmpty();
}

struct DesktopEntry {
  QString exec;  // string escapes resolved
  QStringList mimeTypes;
};

// The entry, when it is an installed application: not hidden, and its
// TryExec program (if named) present.
std::optional<DesktopEntry> loadEntry(const QString& path) {
  // findDesktopFile returns an empty path for an unknown ID, so its result can be passed in
  // directly.
  if (path.isEmpty()) return std::nullopt;
  const KeyFile file = readKeyFile(path);
  const auto group = file.find(QStringLiteral("Desktop Entry"));
  if (group == file.end()) return std::nullopt;
  const auto& keys = group->second;
  // A missing key reads as an empty string, which the checks below take as "not given".
  const auto value = [&](const char* key) {
    const auto it = keys.find(QString::fromLatin1(key));
    return it == keys.end() ? QString() : desktop_entry::Unescape(it->second);
  };
  const QString type = value("Type");
  // An entry without a Type is accepted; one that names another type, such as Link, is not.
  if (!type.isEmpty() && type != QStringLiteral("Application")) return std::nullopt;
  if (value("Hidden") == QStringLiteral("true")) return std::nullopt;
  const QString tryExec = value("TryExec");
  if (!tryExec.isEmpty() && !executableExists(tryExec)) return std::nullopt;
  DesktopEntry entry;
  // Exec may be empty here. The entry still counts as found, and FindBrowser then returns a
  // Command without a program.
  entry.exec = value("Exec");
  for (const QString& mime : value("MimeType").split(QLatin1Char(';'))) {
    if (!mime.trimmed().isEmpty()) entry.mimeTypes << mime.trimmed();
  }
  return entry;
}

// Desktop files in the applications folders that declare the type, in order
// of folder precedence; within one folder by ID.
QStringList declaringEntries(const QString& mimeType) {
  QStringList ids;
  QSet<QString> seen;
  for (const QString& dir : applicationDirs()) {
    if (!QFileInfo(dir).isDir()) continue;
    QStringList here;
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QString id = QDir(dir).relativeFilePath(path);
      id.replace(QLatin1Char('/'), QLatin1Char('-'));
      if (seen.contains(id)) continue;  // a more important folder has this ID
      // The ID is marked before the entry is loaded, so a hidden or unusable entry in a more
      // important folder also masks the same ID in later folders.
      seen.insert(id);
      const auto entry = loadEntry(path);
      if (entry && entry->mimeTypes.contains(mimeType)) here << id;
    }
    // The directory walk has no fixed order; sorting makes the choice repeatable. Each folder is
    // sorted by itself to keep the precedence between folders.
    std::sort(here.begin(), here.end());
    ids << here;
  }
  return ids;
}

// The Exec line of the preferred installed application for the type.
std::optional<QString> defaultApplicationExec(const QString& mimeType) {
  // Each list is read once and kept in order of precedence, because the lists are gone through
  // twice below.
  std::vector<KeyFile> lists;
  for (const QString& path : mimeAppsLists()) lists.push_back(readKeyFile(path));

  for (const KeyFile& list : lists) {
    for (const QString& id : listValue(list, QStringLiteral("Default Applications"), mimeType)) {
      // An ID whose application is missing, hidden or lacks its TryExec program is passed over,
      // and the next default is tried.
      if (const auto entry = loadEntry(findDesktopFile(id))) return entry->exec;
    }
  }
  // No usable default: the associations added by the user, then the
  // applications that declare the type, less the removed ones.
  QSet<QString> removed;
  QStringList candidates;
  for (const KeyFile& list : lists) {
    for (const QString& id : listValue(list, QStringLiteral("Removed Associations"), mimeType)) {
      removed.insert(id);
    }
    candidates << listValue(list, QStringLiteral("Added Associations"), mimeType);
  }
  // Added after the associations from every list, so an application that merely declares the type
  // is tried last.
  candidates << declaringEntries(mimeType);
  for (const QString& id : candidates) {
    if (removed.contains(id)) continue;
    if (const auto entry = loadEntry(findDesktopFile(id))) return entry->exec;
  }
  return std::nullopt;
}

// Moves the first argument into the program and leaves the rest as its arguments.
Command toCommand(const std::optional<QStringList>& arguments) {
  // An association whose command cannot be read still is one: it fails to start.
  if (!arguments || arguments->isEmpty()) return {};
  Command command{arguments->front(), *arguments};
  command.arguments.removeFirst();
  return command;
}

// $BROWSER's first entry, with %s standing for the page (else appended).
std::optional<Command> browserVariable(const QString& page) {
  const QString value = envPath("BROWSER");
  const QString first = value.section(QLatin1Char(':'), 0, 0).trimmed();
  if (first.isEmpty()) return std::nullopt;
  // Split before the page is put in, so spaces or quotes in its path can't break it into several
  // arguments.
  auto arguments = desktop_entry::SplitExec(first);
  if (!arguments) return Command{};
  bool placed = false;
  for (QString& argument : *arguments) {
    if (argument.contains(QStringLiteral("%s"))) {
      argument.replace(QStringLiteral("%s"), page);
      placed = true;
    }
  }
  if (!placed) arguments->append(page);
  return toCommand(arguments);
}

}  // namespace

namespace desktop_entry {

// Reads left to right and consumes both characters of an escape, so a doubled backslash before "s"
// gives a backslash and an "s", not a space. A lone backslash at the end is kept.
QString Unescape(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar next = value[i + 1];
    switch (next.unicode()) {
      case 's':
        out += QLatin1Char(' ');
        break;
      case 'n':
        out += QLatin1Char('\n');
        break;
      case 't':
        out += QLatin1Char('\t');
        break;
      case 'r':
        out += QLatin1Char('\r');
        break;
      case '\\':
        out += QLatin1Char('\\');
        break;
      // Both characters are kept, so a backslash before a quote is still there when SplitExec
      // runs.
      default:  // not a string escape: left for the Exec quoting rules
        out += c;
        out += next;
        break;
    }
    ++i;
  }
  return out;
}

std::optional<QStringList> SplitExec(const QString& exec) {
  QStringList arguments;
  QString current;
  // Tells an empty quoted argument from no argument: a "" b gives three arguments, the middle one
  // empty. Testing whether current is empty would lose it.
  bool inArgument = false;
  enum class Quote { None, Double, Single } quote = Quote::None;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quote == Quote::Double) {
      if (c == QLatin1Char('"')) {
        quote = Quote::None;
      } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                 QStringLiteral("\"`$\\").contains(exec[i + 1])) {
        current += exec[++i];
      } else {
        current += c;
      }
    } else if (quote == Quote::Single) {
      if (c == QLatin1Char('\''))
        quote = Quote::None;
      else
        current += c;
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (inArgument) arguments << current;
      current.clear();
      inArgument = false;
    } else {
      // A quote may open in the middle of an argument: --title="a b" becomes the single argument
      // --title=a b.
      inArgument = true;
      if (c == QLatin1Char('"'))
        quote = Quote::Double;
      else if (c == QLatin1Char('\''))
        quote = Quote::Single;
      else if (c == QLatin1Char('\\') && i + 1 < exec.size())
        current += exec[++i];
      else
        current += c;
    }
  }
  if (quote != Quote::None) return std::nullopt;
  if (inArgument) arguments << current;
  return arguments;
}

// With the page /tmp/a.html, the arguments --url=%u, %i and 100%% become --url=/tmp/a.html and
// 100%.
QStringList ExpandFieldCodes(const QStringList& arguments, const QString& file) {
  static const QString fileCodes = QStringLiteral("fFuU");
  QStringList out;
  bool placed = false;
  for (const QString& argument : arguments) {
    // A code standing alone is handled apart, so that a dropped one leaves no empty argument
    // behind. "%%" is excluded here and becomes "%" in the loop below.
    if (argument.size() == 2 && argument[0] == QLatin1Char('%') &&
        argument[1] != QLatin1Char('%')) {
      if (fileCodes.contains(argument[1])) {
        out << file;  // one argument, whatever it holds
        placed = true;
      }
      continue;  // %i %c %k and the deprecated codes stand for nothing here
    }
    QString expanded;
    for (qsizetype i = 0; i < argument.size(); ++i) {
      // A percent sign at the very end has no code after it and is kept as it is.
      if (argument[i] != QLatin1Char('%') || i + 1 == argument.size()) {
        expanded += argument[i];
        continue;
      }
      const QChar code = argument[++i];
      if (code == QLatin1Char('%')) {
        expanded += QLatin1Char('%');
      } else if (fileCodes.contains(code)) {
        expanded += file;
        placed = true;
      }
    }
    out << expanded;
  }
  // Without a file code the command would start but not show the page.
  if (!placed) out << file;
  return out;
}

}  // namespace desktop_entry

std::optional<Command> FindBrowser(const QString& page) {
  // Any first entry in $BROWSER settles the matter: if it can't be split, the empty Command is
  // returned and the desktop's default is not tried.
  if (auto fromVariable = browserVariable(page)) return fromVariable;
  const auto exec = defaultApplicationExec(kHtmlType);
  if (!exec) return std::nullopt;
  const auto split = desktop_entry::SplitExec(*exec);
  if (!split || split->isEmpty()) return Command{};
  // Only the arguments are expanded; the program name is used as split.
  return Command{split->front(), desktop_entry::ExpandFieldCodes(split->mid(1), page)};
}

BrowserOpen OpenInDesktopBrowser(const QString& page) {
  const auto command = FindBrowser(page);
  if (!command) return BrowserOpen::NoAssociation;
  return StartDetached(command->program, command->arguments) ? BrowserOpen::Started
                                                             : BrowserOpen::StartFailed;
}

bool StartDetached(const QString& program, const QStringList& arguments) {
  // The empty program marks a command that could not be read, which becomes StartFailed in
  // OpenInDesktopBrowser.
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, arguments);
}

}  // namespace platform
