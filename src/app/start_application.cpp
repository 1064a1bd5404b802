#include "app/start_application.h"

#include "app/frm_errors.h"
#include "app/frm_splash.h"
#include "capture/frm_capture_rectangle.h"
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/forms.h"

namespace basGeneral {

void StartApplication() {
  commands::InstallMainWindowCommands();
  installErrorDialog();
  platform::trap(kLocStartApplication, [] { platform::Forms::Get<frmSplash>().Show(); });
  // The main window is made during the splash's second, so that it only
  // needs showing when the second is over; so is the overlay's window.
  platform::App::PrepareInAdvance([] { platform::Forms::Get<frmScreenCapture>(); });
  platform::App::PrepareInAdvance(platform::Forms::PrepareKeptWindow<frmCaptureRectangle>);
}

}  // namespace basGeneral
