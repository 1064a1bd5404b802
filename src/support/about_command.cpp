// The About command of the main window (menu About, Ctrl+I, toolbar key "About").
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "support/frm_about.h"

void frmScreenCapture::mnuAbout_Click() {
  platform::trap(kLocMnuAbout, [] {
    // Not modal; a second About brings the same box forward.
    auto& about = platform::Forms::Get<frmAbout>();
    about.Show();
    about.ZOrder();
  });
}
