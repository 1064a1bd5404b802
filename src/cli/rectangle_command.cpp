#include "cli/rectangle_command.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "capture/frm_capture_rectangle.h"
#include "cli/capture_command.h"
#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/forms.h"

namespace cli {
namespace {

// The run's one command and how it went, for the entry the runtime calls.
struct Run {
  CaptureRequest request;
  std::unique_ptr<platform::ScreenSource> source;
  bool overlayShown = false;
  std::optional<int> delivered;  // the status of the selection's delivery
};
Run& run() {
  static Run state;
  return state;
}

void showOverlay() {
  try {
    run().source = platform::MakeScreenSourceOfThisRun();
  } catch (const platform::RuntimeError& e) {
    ReportFailure(QStringLiteral("cannot capture the screen"), e.description);
    return;
  }
  WaitForDelay(run().request);
  const platform::Picture screen = CaptureArea(*run().source, run().request);
  if (screen.Handle() == 0) return;  // no window opens, so the run ends here
  run().overlayShown = true;
  platform::Forms::Get<frmCaptureRectangle>().ShowPicture(
      screen, run().source->Layout().Bounds().topLeft(), [](const platform::Picture& selection) {
        run().delivered = Deliver(selection, run().request);
      });
}

// When the display goes away under the overlay, the toolkit says so in a
// warning and ends the process itself: the failure's one line is then written
// on the way out, from what the toolkit said. Plain memory and stdio only, as
// nothing of the toolkit may be touched then.
char lastWarning[512];
bool finished = false;
QtMessageHandler toolkitHandler = nullptr;

void rememberWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg)
    qstrncpy(lastWarning, text.toLocal8Bit().constData(), sizeof lastWarning);
  if (toolkitHandler) toolkitHandler(type, context, text);
}

void sayWhyTheOverlayEnded() {
  if (finished) return;
  std::fprintf(stderr, "pixorra: no picture taken: %s\n",
               *lastWarning ? lastWarning : "the overlay ended unexpectedly");
  std::fflush(stderr);
}

}  // namespace

int RunRectangleCommand(int argc, char** argv) {
  // No error dialog: what a window's handler drops is said on standard error.
  platform::setErrorReporter([](int32_t, int32_t, const QString& description) {
    ReportFailure(QStringLiteral("error in the rectangle overlay"), description);
  });
  run() = Run{};
  run().request = std::get<CaptureRequest>(ParseCommandLine(ArgumentsOf(argc, argv)));
  toolkitHandler = qInstallMessageHandler(rememberWarning);
  std::atexit(sayWhyTheOverlayEnded);
  platform::App::Run(argc, argv, showOverlay);
  run().source.reset();
  finished = true;
  if (run().delivered) return *run().delivered;
  if (run().overlayShown)
    ReportFailure(QStringLiteral("no picture taken"),
                  QStringLiteral("the selection was cancelled"));
  return kFailed;
}

}  // namespace cli
