/*
 * Carries a command from its arguments to an exit status: parse, check standard output, wait out
 * the delay, read the screen, deliver the picture. A rectangle request leaves this path early for
 * the windowed program, before an application object exists. The helpers that grab and save raise
 * platform::RuntimeError; the functions around them catch it, print the one line that says what
 * failed, and hand back false, an empty picture or a status. A caller that gets one of these has
 * nothing left to report.
 */
#include "cli/capture_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "capture/countdown.h"
#include "platform/core/errors.h"
#include "platform/imaging/jpeg_file.h"
#include "platform/screen/screen_source.h"

namespace cli {
namespace {

// Text leaves in the locale's encoding. The flush puts the line out at once even when the stream
// is a file or a pipe, which stdio buffers in blocks.
void writeLine(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

// Reads errno, so it has to be called right after the failing call, before another one overwrites
// the value.
QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A write to a pipe may take only part of the bytes, so the loop goes on from where the last one
// stopped: of 100000 bytes, a first write of 65536 leaves 34464 to send from offset 65536. An
// empty array succeeds without a write.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    // A signal arrived before anything was written; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop too, since repeating a write that makes no progress could go on for ever.
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Only JPEG takes the quality. Errors of the writers are left to deliverToFile, which knows how to
// word them.
void saveFile(const platform::Picture& picture, const CaptureRequest& request) {
  switch (request.format) {
    case FileFormat::Jpeg:
      platform::SaveJpegPicture(picture, request.file, request.jpegQuality);
      return;
    case FileFormat::Png:
      platform::SavePngPicture(picture, request.file);
      return;
    case FileFormat::Bmp:
      platform::SavePicture(picture, request.file);
      return;
  }
}

// Standard output gets PNG whatever request.format holds; the format counts only for a named file.
bool deliverToFile(const platform::Picture& picture, const CaptureRequest& request) {
  if (request.toStandardOutput()) {
    if (writeAll(STDOUT_FILENO, platform::PngData(picture))) return true;
    ReportFailure(QStringLiteral("cannot write the picture to standard output"), systemReason());
    return false;
  }
  try {
    saveFile(picture, request);
    return true;
  } catch (const platform::RuntimeError& e) {
    ReportFailure(QStringLiteral("cannot save \"%1\"").arg(request.file), e.description);
    return false;
  }
}

bool deliverToClipboard(const platform::Picture& picture) {
  try {
    platform::Clipboard::SetDataKeptAfterExit(picture);
    return true;
  } catch (const platform::RuntimeError& e) {
    ReportFailure(QStringLiteral("cannot put the picture on the clipboard"), e.description);
    return false;
  }
}

// The one line a failure gets says what failed and why; the toolkit's own
// warnings (an image writer's, say) would only repeat it.
void dropToolkitWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Critical and fatal messages still get through, because Qt ends the process after a fatal one
  // and the user would otherwise see no reason.
  if (type == QtCriticalMsg || type == QtFatalMsg)
    writeLine(stderr, qFormatLogMessage(type, context, text));
}

QString namesOf(const platform::Desktop& desktop) {
  QStringList names;
  for (const platform::Output& output : desktop.outputs) names << output.name;
  return names.join(QStringLiteral(", "));
}

// Raises when the desktop cannot be read or has no such monitor.
platform::Picture grab(platform::ScreenSource& source, const CaptureRequest& request) {
  // Areas that need no particular monitor return from the switch; the two that do fall out of it
  // to look one up in the layout. RunCommandLine hands a rectangle over before it gets here, so
  // that case serves callers that need the whole desktop to choose from.
  switch (request.area) {
    case Area::ActiveWindow:
      return source.GrabActiveWindow();
    case Area::AllScreens:
    case Area::Rectangle:
      return source.GrabDesktop();
    case Area::FullScreen:
    case Area::OneScreen:
      break;
  }
  // Kept in a local until the grab is done, because output is a pointer obtained from it.
  const platform::Desktop desktop = source.Layout();
  const platform::Output* output =
      request.area == Area::FullScreen ? desktop.Primary() : desktop.Named(request.screen);
  // With monitors A and B, asking for X ends, by way of CaptureArea, as: pixorra: cannot capture
  // the screen: there is no monitor "X"; this desktop has A, B.
  if (!output) {
    platform::raise(platform::err::kDeviceUnavailable,
                    request.area == Area::FullScreen
                        ? QStringLiteral("the desktop has no monitor")
                        : QStringLiteral("there is no monitor \"%1\"; this desktop has %2")
                              .arg(request.screen, namesOf(desktop)));
  }
  return source.GrabOutput(*output);
}

// The help, with the monitors --screen can name where the desktop can be read.
QString helpWithScreens(const QString& help) {
  try {
    const platform::Desktop desktop = platform::MakeScreenSourceOfThisRun()->Layout();
    QStringList lines;
    for (const platform::Output& output : desktop.outputs) {
      // A primary monitor DP-1 of 1920 by 1080 at the origin reads "DP-1  1920 x 1080 at 0, 0
      // (primary)". A null place leaves out size and position, and a scale of 1 goes unmentioned.
      const QRect& place = output.place;
      lines << QStringLiteral("  %1%2").arg(output.name, place.isNull()
                                                             ? QString()
                                                             : QStringLiteral("  %1 x %2 at %3, %4")
                                                                   .arg(place.width())
                                                                   .arg(place.height())
                                                                   .arg(place.x())
                                                                   .arg(place.y())) +
                   (output.scale != 1 ? QStringLiteral(", scale %1").arg(output.scale)
                                      : QString()) +
                   (output.primary ? QStringLiteral(" (primary)") : QString());
    }
    return help + QStringLiteral("\n\nMonitors of this desktop:\n") + lines.join(QLatin1Char('\n'));
  } catch (const platform::RuntimeError&) {
    return help;  // no desktop to ask: the help alone
  }
}

}  // namespace

platform::Picture CaptureArea(platform::ScreenSource& source, const CaptureRequest& request) {
  const bool window = request.area == Area::ActiveWindow;
  try {
    return grab(source, request);
  } catch (const platform::RuntimeError& e) {
    ReportFailure(window ? QStringLiteral("cannot capture the window")
                         : QStringLiteral("cannot capture the screen"),
                  e.description);
    return {};
  }
}

void ReportFailure(const QString& what, const QString& why) {
  // Both texts go in with one arg call. Chained calls would take a %2 inside the first text, from
  // a file name for instance, for the place of the second.
  writeLine(stderr, QStringLiteral("pixorra: %1: %2").arg(what, why));
}

void WaitForDelay(const CaptureRequest& request) { Capture::WaitOut(request.delaySeconds); }

// When the file fails after the clipboard has succeeded, the status is kFailed although the
// clipboard already has the picture.
int Deliver(const platform::Picture& picture, const CaptureRequest& request) {
  // The clipboard first: a desktop that does not let it be kept fails the
  // command before the file is touched.
  if (request.clipboard && !deliverToClipboard(picture)) return kFailed;
  if (!request.file.isEmpty() && !deliverToFile(picture, request)) return kFailed;
  return kSucceeded;
}

// The order of the checks matters: whatever can be refused without touching the screen is refused
// before the delay, so the user doesn't wait for an error.
int RunCommandLine(int argc, char** argv, WindowedRun withWindows) {
  qInstallMessageHandler(dropToolkitWarnings);
  const Command command = ParseCommandLine(ArgumentsOf(argc, argv));
  if (const auto* answer = std::get_if<Answer>(&command)) {
    if (answer->listScreens) {
      // Listing the monitors asks the desktop, which may need an application object; a plain
      // answer is printed without one.
      const QCoreApplication application(argc, argv);
      writeLine(stdout, helpWithScreens(answer->text));
      return answer->status;
    }
    // Usage errors go to standard error, so a redirected standard output doesn't receive them as
    // if they were the result.
    writeLine(answer->status == kSucceeded ? stdout : stderr, answer->text);
    return answer->status;
  }
  const auto& request = std::get<CaptureRequest>(command);
  // Checked before the toolkit opens a file of its own, which would take
  // the free descriptor 1 and receive the picture.
  if (request.toStandardOutput() && ::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    ReportFailure(QStringLiteral("cannot write the picture to standard output"), systemReason());
    return kFailed;
  }
  if (request.toStandardOutput() && ::isatty(STDOUT_FILENO)) {
    ReportFailure(QStringLiteral("will not write a PNG picture to a terminal"),
                  QStringLiteral("send standard output to a file or a program"));
    return kUsageError;
  }
  // A reader that goes away makes a write fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Qt allows one application object at a time and none exists yet, so the windowed run can create
  // its own. The delay has not been waited here; the request's arguments go along unchanged.
  if (request.area == Area::Rectangle) return withWindows(argc, argv);
  // Not a GUI application: no platform plugin, fonts or icon theme, but the
  // event loop that a screen source asking the desktop portal waits in.
  const QCoreApplication application(argc, argv);
  // Made before the delay, so a desktop that offers no source fails at once. Declared after the
  // application, it is also destroyed before it.
  std::unique_ptr<platform::ScreenSource> source;
  try {
    source = platform::MakeScreenSourceOfThisRun();
  } catch (const platform::RuntimeError& e) {
    ReportFailure(QStringLiteral("cannot capture the screen"), e.description);
    return kFailed;
  }
  WaitForDelay(request);
  const platform::Picture picture = CaptureArea(*source, request);
  // CaptureArea has already told the reason; only the status is left to give.
  if (picture.Handle() == 0) return kFailed;
  return Deliver(picture, request);
}

}  // namespace cli
