// Print: the current picture on the default printer.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "output/frm_print_screen.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"

namespace commands {

void mnuPrint_Click(CommandServices& s) {
  platform::trap(kLocMnuPrint, [&] {
    const platform::Picture current = s.window.CurrentPicture();
    // A zero handle means there is no picture; that is an ordinary answer to the user, not an
    // error for the trap.
    if (current.Handle() == 0) {
      platform::MsgBox(QStringLiteral("Please capture or load an image before printing."),
                       platform::MsgBoxStyle::Information, QStringLiteral("Nothing To Print"));
      return;
    }
    // The form is fetched only once there is something to print, and gets the very picture checked
    // above.
    platform::Forms::Get<frmPrintScreen>().PrintBitmap(current);
  });
}

}  // namespace commands
