// Open: a picture file becomes the current picture.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/runtime/common_dialog.h"

namespace commands {
namespace {
constexpr int cdlOFNExplorer = 0x80000;
}  // namespace

void mnuOpen_Click(CommandServices& s) {
  platform::trap(kLocMnuOpen, [&] {
    platform::CommonDialog& dialog = s.fileDialog;
    dialog.Filter =
        QStringLiteral("GIF Files (*.gif)|*.gif|JPEG Files") +
        QStringLiteral("(*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|PNG Files(*.png)|*.png");
    dialog.FilterIndex = 2;
    dialog.InitDir = QStringLiteral("c:\\aaaaaa");
    dialog.Flags = cdlOFNExplorer;
    dialog.ShowOpen();
    if (dialog.FileName.isEmpty()) return;

    s.window.SetCurrentPicture(platform::LoadPicture(dialog.FileName),
                               frmScreenCapture::PictureChange::Replace);
    s.window.ArrangeControls();
    s.window.SetupScrollBars();
  });
}

}  // namespace commands
