#include "app/start_application.h"

#include "app/frm_errors.h"
#include "app/frm_splash.h"
#include "app/main_window_commands.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"

namespace basGeneral {

void StartApplication() {
  WireMainWindowCommands();
  installErrorDialog();
  platform::trap(kLocStartApplication, [] { platform::Forms::Get<frmSplash>().Show(); });
}

}  // namespace basGeneral
