// Annotate: the palette of marks over the view, or back out of it.
#include "annotate/annotate_mode.h"
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"

using namespace platform;

namespace commands {

void mnuAnnotate_Click(CommandServices& s) {
  frmScreenCapture& window = s.window;
  trap(annotate::Mode::kLocMnuAnnotate, [&] {
    // The mode is made on the first click that finds none and stays with the window, so a later
    // click meets the same object and can tell whether it is active.
    if (!window.annotateMode) window.annotateMode = std::make_shared<annotate::Mode>(window);
    // Asked before the picture check, so that leaving never depends on there being a picture.
    if (window.annotateMode->Active()) return window.annotateMode->Leave();
    if (window.CurrentPicture().Handle() == 0) {
      MsgBox("Please capture or load an image before annotating.", MsgBoxStyle::Information,
             "Nothing To Annotate");
      return;
    }
    window.annotateMode->Enter();
  });
}

}  // namespace commands
