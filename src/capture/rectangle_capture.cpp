// Capture Specific Area: freeze every monitor, then let the user drag out a
// rectangle on the overlay, which delivers it to the main window.
#include "capture/frm_capture_rectangle.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"

using namespace platform;

void frmScreenCapture::mnuRectangle_Click() {
  trap(kLocMnuRectangle, [this] {
    if (!CaptureAllScreens()) {
      Show();
      return;
    }
    DoEvents();
    // The main window stays hidden while the overlay is up.
    Forms::Get<frmCaptureRectangle>().ShowPicture(Picture2.GetPicture(), CapturedAt);
  });
}
