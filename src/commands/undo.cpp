// Undo and Redo: the current picture steps back to what a crop, an edit or a
// capture replaced, and forward again.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuUndo_Click(CommandServices& s) {
  platform::trap(kLocMnuUndo, [&] {
    s.window.Undo();
    s.window.ArrangeControls();
    s.window.SetupScrollBars();
  });
}

void mnuRedo_Click(CommandServices& s) {
  platform::trap(kLocMnuRedo, [&] {
    s.window.Redo();
    s.window.ArrangeControls();
    s.window.SetupScrollBars();
  });
}

}  // namespace commands
