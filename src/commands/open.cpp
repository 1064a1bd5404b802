// Open: a picture file becomes the current picture.
#include <QFileInfo>

#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/desktop/user_dirs.h"
#include "platform/imaging/picture.h"
#include "platform/runtime/common_dialog.h"

namespace commands {
namespace {
constexpr int cdlOFNExplorer = 0x80000;
constexpr int kAllPictures = 5;  // the filter entry after the four of one format each
}  // namespace

void mnuOpen_Click(CommandServices& s) {
  platform::trap(kLocMnuOpen, [&] {
    platform::CommonDialog& dialog = s.fileDialog;
    frmScreenCapture& window = s.window;
    dialog.Filter =
        QStringLiteral("GIF Files (*.gif)|*.gif|JPEG Files") +
        QStringLiteral("(*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|PNG Files(*.png)|*.png") +
        QStringLiteral(
            "|All Pictures (*.bmp *.gif *.jpg *.jpeg *.png)|"
            "*.bmp;*.gif;*.jpg;*.jpeg;*.png");
    // Every picture it can open, unless the user chose another entry in
    // this run; the first Open starts where pictures live, later ones in the
    // folder of the last picture opened.
    dialog.FilterIndex = window.OpenFilterChosen ? window.OpenFilterChosen : kAllPictures;
    dialog.InitDir =
        window.OpenFolder.isEmpty() ? platform::UserPicturesFolder() : window.OpenFolder;
    dialog.Flags = cdlOFNExplorer;
    dialog.ShowOpen();
    if (dialog.FileName.isEmpty()) return;
    window.OpenFilterChosen = dialog.FilterIndex == kAllPictures ? 0 : dialog.FilterIndex;
    window.OpenFolder = QFileInfo(dialog.FileName).absolutePath();

    window.SetCurrentPicture(platform::LoadPicture(dialog.FileName),
                             frmScreenCapture::PictureChange::Replace);
    window.ArrangeControls();
    window.SetupScrollBars();
  });
}

}  // namespace commands
