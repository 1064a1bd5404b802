// Capture Full Screen: the main window gets out of the way, the screen
// repaints, and the whole desktop becomes the current picture.
#include "commands/command_table.h"
#include "commands/screen_capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuFullScreen_Click(CommandServices& s) {
  platform::trap(kLocMnuFullScreen, [&] {
    const platform::Picture screen = CaptureScreens(s, Screens::Primary);
    if (screen.Handle() != 0)
      s.window.SetCurrentPicture(screen, frmScreenCapture::PictureChange::Replace);
    s.window.Show();
    s.window.SetupScrollBars();
  });
}

}  // namespace commands
