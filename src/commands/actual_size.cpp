// Actual Size: one picture pixel to one screen pixel.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuActualSize_Click(CommandServices& s) {
  platform::trap(kLocMnuActualSize, [&] { s.window.ActualSize(); });
}

}  // namespace commands
