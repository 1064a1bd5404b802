// Zoom Out: the view one step further, about its centre.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuZoomOut_Click(CommandServices& s) {
  platform::trap(kLocMnuZoomOut, [&] { s.window.ZoomOut(); });
}

}  // namespace commands
