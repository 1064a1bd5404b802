// Fit to Window: the whole picture in the view, as large as it fits.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuFitToWindow_Click(CommandServices& s) {
  platform::trap(kLocMnuFitToWindow, [&] { s.window.FitToWindow(); });
}

}  // namespace commands
