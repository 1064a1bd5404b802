#include "app/start_application.h"

#include <cstdio>
#include <memory>

#include "app/frm_errors.h"
#include "app/frm_splash.h"
#include "capture/frm_capture_rectangle.h"
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/forms.h"

namespace basGeneral {

int RunApplication(int argc, char** argv) {
  std::unique_ptr<platform::ScreenSource> source;
  return platform::App::Run(argc, argv, [&source] {
    // The toolkit runs by now, which tells which desktop this is.
    try {
      source = platform::MakeScreenSourceOfThisRun();
    } catch (const platform::RuntimeError& e) {
      std::fprintf(stderr, "pixorra: %s\n", qPrintable(e.description));
      return;  // no window opens: the run ends
    }
    StartApplication(*source);
  });
}

void StartApplication(platform::ScreenSource& source) {
  commands::InstallMainWindowCommands();
  installErrorDialog();
  platform::trap(kLocStartApplication, [] { platform::Forms::Get<frmSplash>().Show(); });
  // The main window is made during the splash's second, so that it only
  // needs showing when the second is over; so is the overlay's window.
  platform::App::PrepareInAdvance(
      [&source] { platform::Forms::Get<frmScreenCapture>().SetScreenSource(source); });
  platform::App::PrepareInAdvance(platform::Forms::PrepareKeptWindow<frmCaptureRectangle>);
  // The first capture meets memory that is already there: the source's.
  platform::App::PrepareInAdvance([&source] { source.PrepareDesktopGrab(); });
}

}  // namespace basGeneral
