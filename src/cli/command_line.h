#pragma once
// The program's command line: one capture without windows, for the Print key
// and for scripts. Reading it only says what to do; nothing is captured here.

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "output/file_format.h"

namespace cli {

// Exit statuses.
inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;      // the capture or the save failed, or was cancelled
inline constexpr int kUsageError = 2;  // the command line itself is wrong

inline constexpr int kDefaultJpegQuality = 90;

enum class Area { FullScreen, AllScreens, OneScreen, Rectangle, ActiveWindow };

struct CaptureRequest {
  Area area = Area::FullScreen;
  QString screen;  // the monitor's name, for Area::OneScreen
  // The file to write; empty for none. "-" is standard output.
  QString file;
  FileFormat format = FileFormat::Png;  // of the file
  bool clipboard = false;
  double delaySeconds = 0;
  int jpegQuality = kDefaultJpegQuality;

  bool toStandardOutput() const { return file == QLatin1String("-"); }
};

// What the command line asks for when it is not a capture: text to print and
// the status to end with (help and version on standard output, a usage error
// as one line on standard error).
struct Answer {
  QString text;
  int status = kSucceeded;
  bool listScreens = false;  // the help, to be followed by this desktop's monitors
};

using Command = std::variant<CaptureRequest, Answer>;

// The arguments after the program's name.
Command ParseCommandLine(const QStringList& arguments);
QStringList ArgumentsOf(int argc, char** argv);  // argv[1] ..

QString HelpText();
QString VersionText();  // "Pixorra 1.0.5"

}  // namespace cli
