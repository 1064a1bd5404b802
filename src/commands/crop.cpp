// Select Crop Area: the next drag on the canvas crops the current picture.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuCrop_Click(CommandServices& s) {
  platform::trap(kLocMnuCrop, [&] { s.window.EnterCropMode(); });
}

}  // namespace commands
