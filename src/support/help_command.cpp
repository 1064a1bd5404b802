// The Help command of the main window (menu Help, F1, toolbar key "Help").
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "support/browser_launcher.h"

void frmScreenCapture::mnuHelp_Click() {
  platform::trap(kLocMnuHelp, [] { basGeneral::OpenInBrowser(QStringLiteral("index.html")); });
}
