// Undo and Redo: the current picture steps back to what a crop, an edit or a
// capture replaced, and forward again.
#include "annotate/annotate_mode.h"
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuUndo_Click(CommandServices& s) {
  platform::trap(kLocMnuUndo, [&] {
    s.window.Undo();
    if (s.window.annotateMode) s.window.annotateMode->Sync();
    s.window.ArrangeControls();
    s.window.SetupScrollBars();
  });
}

void mnuRedo_Click(CommandServices& s) {
  platform::trap(kLocMnuRedo, [&] {
    s.window.Redo();
    if (s.window.annotateMode) s.window.annotateMode->Sync();
    s.window.ArrangeControls();
    s.window.SetupScrollBars();
  });
}

}  // namespace commands
