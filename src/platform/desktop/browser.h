#pragma once
// The desktop's web browser for local HTML pages, and detached program starts.
// Programs are always started with an argument vector, never through a shell,
// so a path holding spaces or shell characters stays one argument.

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// A program and its arguments, ready to start.
struct Command {
  QString program;
  QStringList arguments;
};

// The command that opens the local file `page` in the desktop's browser:
// the first entry of $BROWSER when set, else the freedesktop default
// application for text/html. Empty when the desktop has no association.
std::optional<Command> FindBrowser(const QString& page);

enum class BrowserOpen {
  Started,
  NoAssociation,  // no browser is associated with HTML pages
  StartFailed,    // the associated program could not be started
};

// Starts the browser on `page` without waiting for it.
BrowserOpen OpenInDesktopBrowser(const QString& page);

// Starts `program` detached (looked up on PATH when it holds no '/'), with
// the arguments as they are. Returns false when it could not be started.
bool StartDetached(const QString& program, const QStringList& arguments = {});
// The program's name for it.
inline bool Shell(const QString& program, const QStringList& arguments = {}) {
  return StartDetached(program, arguments);
}

// Building blocks, exposed for tests.
namespace desktop_entry {
// Splits an Exec value (string escapes already resolved) into arguments by
// the Desktop Entry quoting rules. Empty on malformed quoting.
std::optional<QStringList> SplitExec(const QString& exec);
// Resolves the general string escapes of a desktop file value (\s \n \t \r \\).
QString Unescape(const QString& value);
// Replaces %f %F %u %U with `file` as one argument (appended when the command
// names none), %% with %, and drops every other field code.
QStringList ExpandFieldCodes(const QStringList& arguments, const QString& file);
}  // namespace desktop_entry

}  // namespace platform
