// Capture Window: the main window gets out of the way as for Capture Full
// Screen, and the active window, or the one the user then clicks where the
// settings say so, becomes the current picture with its frame.
#include "capture/frm_capture_delay.h"
#include "commands/command_table.h"
#include "commands/screen_capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"

namespace commands {

void mnuWindow_Click(CommandServices& s) {
  platform::trap(kLocMnuWindow, [&] {
    const WindowChoice choice =
        Capture::RememberedDelayChoice().pickWindow ? WindowChoice::Picked : WindowChoice::Active;
    const platform::Picture window = CaptureWindow(s, choice);
    if (window.Handle() != 0)
      s.window.SetCurrentPicture(window, frmScreenCapture::PictureChange::Replace);
    s.window.Show();
    s.window.SetupScrollBars();
  });
}

}  // namespace commands
