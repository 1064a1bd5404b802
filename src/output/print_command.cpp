// The Print command of the main window (menu Print, Ctrl+P, toolbar key "Print").
#include "mainwindow/frm_screen_capture.h"
#include "output/frm_print_screen.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"

void frmScreenCapture::mnuPrint_Click() {
  platform::trap(kLocMnuPrint, [&] {
    if (Picture2.GetPicture().Handle() == 0) {
      platform::MsgBox(QStringLiteral("Please capture or load an image before printing."),
                       platform::MsgBoxStyle::Information, QStringLiteral("Nothing To Print"));
      return;
    }
    platform::Forms::Get<frmPrintScreen>().PrintBitmap(Picture2.GetPicture());
  });
}
