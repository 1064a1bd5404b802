// Capture All Screens: as Capture Full Screen, with every monitor in one
// picture of the whole layout.
#include "commands/command_table.h"
#include "commands/screen_capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuAllScreens_Click(CommandServices& s) {
  platform::trap(kLocMnuAllScreens, [&] {
    const platform::Picture desktop = CaptureScreens(s, Screens::All);
    if (desktop.Handle() != 0)
      s.window.SetCurrentPicture(desktop, frmScreenCapture::PictureChange::Replace);
    s.window.Show();
    s.window.SetupScrollBars();
  });
}

}  // namespace commands
