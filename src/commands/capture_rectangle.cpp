// Capture Specific Area: every monitor, frozen, goes to the overlay, and the
// rectangle dragged out on it becomes the current picture. Backing out of
// the overlay leaves the whole desktop there instead.
#include "capture/frm_capture_rectangle.h"
#include "commands/command_table.h"
#include "commands/screen_capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"

namespace commands {

void mnuRectangle_Click(CommandServices& s) {
  platform::trap(kLocMnuRectangle, [&] {
    QPoint origin;
    const platform::Picture screen = CaptureScreens(s, Screens::All, &origin);
    if (screen.Handle() == 0) {
      s.window.Show();
      return;
    }
    platform::DoEvents();
    frmScreenCapture& window = s.window;
    auto taken = std::make_shared<bool>(false);
    // The main window stays hidden while the overlay is up.
    platform::Forms::Get<frmCaptureRectangle>().ShowPicture(
        screen, origin,
        [&window, taken](const platform::Picture& selection) {
          *taken = true;
          window.SetCurrentPicture(selection, frmScreenCapture::PictureChange::Replace);
        },
        [&window, taken, screen] {
          if (!*taken) window.SetCurrentPicture(screen, frmScreenCapture::PictureChange::Replace);
          window.Show();
        });
  });
}

}  // namespace commands
