// The menu command that switches the start-up update check on and off.
#include "mainwindow/frm_screen_capture.h"
#include "platform/runtime/settings.h"

// No trap: a failure to store the setting passes to the caller, and the check
// mark then stays as it was.
void frmScreenCapture::mnuUpdate_Click() {
  if (mnuUpdate->Checked()) {
    platform::SaveSetting(QStringLiteral("Pixorra"), QStringLiteral("Settings"),
                          QStringLiteral("AutoUpdate"), QStringLiteral("0"));
    mnuUpdate->SetChecked(false);
  } else {
    platform::SaveSetting(QStringLiteral("Pixorra"), QStringLiteral("Settings"),
                          QStringLiteral("AutoUpdate"), QStringLiteral("1"));
    mnuUpdate->SetChecked(true);
  }
}
