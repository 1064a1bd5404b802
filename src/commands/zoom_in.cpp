// Zoom In: the view one step closer, about its centre.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuZoomIn_Click(CommandServices& s) {
  platform::trap(kLocMnuZoomIn, [&] { s.window.ZoomIn(); });
}

}  // namespace commands
