/*
 * Turns the arguments into one Command: a CaptureRequest ready to carry out, or an Answer with a
 * text to print and an exit status. QCommandLineParser splits the options, then the checks run in
 * a fixed order, and the first problem is returned without looking at the rest. The read functions
 * each fill their part of the request and return nullopt when all is well, an Answer when not.
 * Nothing is printed here; that is left to the caller.
 */
#include "cli/command_line.h"

#include <QCommandLineParser>
#include <cmath>

#include "platform/core/version.h"

namespace cli {
namespace {

// Longer waits are more likely a typing error than a wish.
constexpr double kLongestDelaySeconds = 24 * 60 * 60;

// Used for the error message only. KnownFileFormat decides what is accepted, so the two have to be
// kept in step.
const QString kFormats = QStringLiteral(".bmp, .jpg, .jpeg or .png");

// Callers pass a phrase without a closing full stop, since the pointer to the help follows it on
// the same line.
Answer usageError(const QString& what) {
  return {QStringLiteral("pixorra: %1 (see pixorra --help)").arg(what), kUsageError};
}

// An option with a value name, such as NAME, takes a value; the others are plain switches. The
// descriptions are empty because HelpText holds the help. A new option needs a member here, a
// place in addTo, without which parsing rejects it as unknown, and a line in HelpText.
struct Options {
  QCommandLineOption fullScreen{QStringLiteral("full-screen"), QString()};
  QCommandLineOption allScreens{QStringLiteral("all-screens"), QString()};
  QCommandLineOption screen{QStringLiteral("screen"), QString(), QStringLiteral("NAME")};
  QCommandLineOption rectangle{QStringLiteral("rectangle"), QString()};
  QCommandLineOption window{QStringLiteral("window"), QString()};
  QCommandLineOption clipboard{QStringLiteral("clipboard"), QString()};
  QCommandLineOption delay{QStringLiteral("delay"), QString(), QStringLiteral("SECONDS")};
  QCommandLineOption quality{QStringLiteral("quality"), QString(), QStringLiteral("1..100")};
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
  QCommandLineOption version{QStringLiteral("version"), QString()};

  void addTo(QCommandLineParser& parser) const {
    for (const QCommandLineOption* option : {&fullScreen, &allScreens, &screen, &rectangle, &window,
                                             &clipboard, &delay, &quality, &help, &version})
      parser.addOption(*option);
  }
};

// The one area the command names; an error unless exactly one is named.
std::variant<Area, Answer> areaOf(const QCommandLineParser& parser, const Options& o) {
  std::optional<Area> area;
  int named = 0;
  for (const auto& [option, which] :
       {std::pair{&o.fullScreen, Area::FullScreen}, std::pair{&o.allScreens, Area::AllScreens},
        std::pair{&o.screen, Area::OneScreen}, std::pair{&o.rectangle, Area::Rectangle},
        std::pair{&o.window, Area::ActiveWindow}}) {
    // An option given twice counts once: --window --window is one area, --window --full-screen is
    // two and an error.
    if (!parser.isSet(*option)) continue;
    ++named;
    area = which;
  }
  if (named != 1)
    return usageError(QStringLiteral(
        "name one of --full-screen, --all-screens, --screen, --rectangle or --window"));
  // Exactly one option was set, so area holds a value.
  return *area;
}

// Fractions are allowed: 0.5 passes, as does 86400, the limit itself, while 86401 and "0,5" are
// refused. The request changes only when the text is good.
std::optional<Answer> readDelay(const QString& text, CaptureRequest& request) {
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > kLongestDelaySeconds) {
    return usageError(QStringLiteral("--delay needs seconds from 0 to %1, not \"%2\"")
                          .arg(kLongestDelaySeconds)
                          .arg(text));
  }
  request.delaySeconds = seconds;
  return std::nullopt;
}

// Refuses 0, 101 and 85.5 alike. The value is checked even when the picture won't be saved as
// JPEG, where it has no effect.
std::optional<Answer> readQuality(const QString& text, CaptureRequest& request) {
  bool ok = false;
  const int quality = text.toInt(&ok);
  if (!ok || quality < 1 || quality > 100)
    return usageError(
        QStringLiteral("--quality needs a whole number from 1 to 100, not \"%1\"").arg(text));
  request.jpegQuality = quality;
  return std::nullopt;
}

// Needs request.clipboard to be set already: no file name is an error unless the clipboard takes
// the picture.
std::optional<Answer> readFile(const QStringList& names, CaptureRequest& request) {
  if (names.size() > 1)
    return usageError(QStringLiteral("one file at most, not %1").arg(names.join(QLatin1Char(' '))));
  if (names.isEmpty()) {
    // The file name stays empty, which makes Deliver skip the file.
    if (request.clipboard) return std::nullopt;
    return usageError(QStringLiteral("say where the picture goes: a FILE, - or --clipboard"));
  }
  request.file = names.front();
  // Standard output has no extension to tell a format and gets PNG anyway, so the format is left
  // as it is.
  if (request.toStandardOutput()) return std::nullopt;
  const std::optional<FileFormat> format = KnownFileFormat(request.file);
  // Refused here, so a mistyped extension is known before any waiting or capturing.
  if (!format) {
    return usageError(QStringLiteral("\"%1\" has no picture format's extension; use %2, or - "
                                     "for PNG on standard output")
                          .arg(request.file, kFormats));
  }
  request.format = *format;
  return std::nullopt;
}

}  // namespace

Command ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  const Options options;
  options.addTo(parser);
  // QCommandLineParser takes the first argument for the program's name.
  if (!parser.parse(QStringList{QStringLiteral("pixorra")} + arguments))
    return usageError(parser.errorText().chopped(parser.errorText().endsWith('.') ? 1 : 0));
  // Help comes before version and before the area check, so it works without an area and wins when
  // both are given. An unknown option has already failed above.
  if (parser.isSet(options.help)) return Answer{.text = HelpText(), .listScreens = true};
  if (parser.isSet(options.version)) return Answer{VersionText()};

  CaptureRequest request;
  const auto area = areaOf(parser, options);
  if (const auto* error = std::get_if<Answer>(&area)) return *error;
  request.area = std::get<Area>(area);
  if (request.area == Area::OneScreen) {
    // Only an empty name is caught here; whether such a monitor exists is found out when the
    // screen is read.
    request.screen = parser.value(options.screen);
    if (request.screen.isEmpty())
      return usageError(QStringLiteral("--screen needs a monitor's name"));
  }
  request.clipboard = parser.isSet(options.clipboard);
  if (parser.isSet(options.delay)) {
    // For a repeated option the parser gives the last value: --delay 2 --delay 5 waits 5 seconds.
    // Without the option the request keeps its initial value.
    if (auto problem = readDelay(parser.value(options.delay), request)) return *problem;
  }
  if (parser.isSet(options.quality)) {
    if (auto problem = readQuality(parser.value(options.quality), request)) return *problem;
  }
  // Comes after the clipboard has been set, which readFile relies on.
  if (auto problem = readFile(parser.positionalArguments(), request)) return *problem;
  return request;
}

// Works on argv directly, so the command can be parsed before an application object exists. The
// program's name is skipped; ParseCommandLine puts one back for the parser.
QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

QString VersionText() {
  return QStringLiteral("Pixorra %1.%2.%3")
      .arg(platform::App::Major)
      .arg(platform::App::Minor)
      .arg(platform::App::Revision);
}

// Written by hand, so a change to an option, a limit or a default has to be repeated here. There
// is no newline at the end: writeLine adds it, and the list of monitors brings its own blank line.
QString HelpText() {
  return QStringLiteral(
      "Usage: pixorra [--full-screen | --all-screens | --screen NAME | --rectangle | --window]\n"
      "               [OPTION...] [FILE]\n"
      "Capture the screen into FILE without opening the program's window.\n"
      "Without arguments, Pixorra starts as usual.\n"
      "\n"
      "  --full-screen      the primary monitor\n"
      "  --all-screens      every monitor, as one picture of the whole desktop\n"
      "  --screen NAME      the monitor of that name (listed below)\n"
      "  --rectangle        a rectangle dragged out on the frozen screens; Escape cancels\n"
      "  --window           the active window with its frame (X11)\n"
      "  --clipboard        put the picture on the clipboard, besides or instead of FILE;\n"
      "                     it stays there after Pixorra ends\n"
      "  --delay SECONDS    wait this long before capturing\n"
      "  --quality 1..100   quality of a JPEG file (default 90)\n"
      "  -h, --help         show this help\n"
      "  --version          show the version\n"
      "\n"
      "The name of FILE decides its format: .jpg or .jpeg for JPEG, .png for PNG,\n"
      ".bmp for a Windows bitmap, in any letter case. FILE - writes PNG to standard\n"
      "output. An existing file is replaced only once the new one is complete.\n"
      "\n"
      "Exit status: 0 on success, 1 when the capture or the save failed or was\n"
      "cancelled, 2 when the command line is wrong.");
}

}  // namespace cli
