// Copy Image to Clipboard.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/runtime/msgbox.h"

using namespace platform;

namespace commands {

void mnuCopy_Click(CommandServices& s) {
  trap(kLocMnuCopy, [&] {
    // Fetched once, before DoEvents lets other handlers run, so the picture checked here is the
    // one that goes to the clipboard.
    const Picture current = s.window.CurrentPicture();
    // With no picture the command ends before Clear, and what the clipboard held stays there.
    if (current.Handle() == 0) {
      MsgBox(QStringLiteral("Please capture or load an image before copying to clipboard."),
             MsgBoxStyle::Information, QStringLiteral("Nothing To Copy"));
      return;
    }

    Clipboard::Clear();
    DoEvents();
    Clipboard::SetData(current);
    DoEvents();
    // Reached only when nothing above has thrown: an exception leaves the lambda first, and
    // success is not announced.
    MsgBox(QStringLiteral("Image saved to Windows clipboard.  Use Paste or CTL+V in another "
                          "application, such as Word, to paste image from clipboard."),
           MsgBoxStyle::Information, QStringLiteral("Copy Image to Clipboard"));
  });
}

}  // namespace commands
