// Save As: the current picture as JPEG, PNG or Windows bitmap, by the name's
// extension.
#include <QDateTime>
#include <QFileInfo>

#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "output/dib_section.h"
#include "output/file_format.h"
#include "output/intel_jpeg_library.h"
#include "platform/core/errors.h"
#include "platform/desktop/user_dirs.h"
#include "platform/imaging/ijl.h"
#include "platform/imaging/picture.h"
#include "platform/runtime/common_dialog.h"
#include "platform/runtime/msgbox.h"

using namespace platform;

namespace commands {
namespace {

constexpr int cdlOFNHideReadOnly = 0x4;
constexpr int32_t kJpegQuality = 90;

// Whether a file of exactly this name exists: no pattern matching, and a
// folder is not a file.
bool FileExists(const QString& sName) {
  const QFileInfo info(sName);
  return info.exists() && !info.isDir();
}

// A new name in the user's pictures folder, such as
// "Pixorra 2026-12-18 10-30-00.jpg".
QString SuggestedSaveName() {
  return UserPicturesFolder() + QStringLiteral("/Pixorra ") +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
         QStringLiteral(".jpg");
}

}  // namespace

void mnuSave_Click(CommandServices& s) {
  trap(kLocMnuSave, [&] {
    frmScreenCapture& window = s.window;
    const Picture current = window.CurrentPicture();
    if (current.Handle() == 0) {
      MsgBox(QStringLiteral("Please capture or load an image before saving."),
             MsgBoxStyle::Information, QStringLiteral("Nothing To Save"));
      return;
    }

    CommonDialog& dialog = s.fileDialog;
    dialog.Filter = QStringLiteral(
        "JPEG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png");
    dialog.FilterIndex = 1;
    dialog.Flags = cdlOFNHideReadOnly;
    // Until a Save As of this run has returned a name, the dialog starts with
    // a new one where pictures live; from then on it keeps the last path.
    if (!window.SaveNameChosen) dialog.FileName = SuggestedSaveName();
    // A JPEG's encode starts with the choice, while the dialog goes away.
    JpegEncodeAhead encodeAhead;
    dialog.ShowSave([&](const QString& name) {
      if (FileFormatForName(name) == FileFormat::Jpeg) encodeAhead.Start(current, kJpegQuality);
    });
    if (dialog.FileName.isEmpty()) return;
    window.SaveNameChosen = true;

    const QString sFileName = dialog.FileName;
    if (FileExists(sFileName)) {
      if (MsgBox(QStringLiteral(
                     "The file already exist, are you sure you wish to overwrite this file?"),
                 MsgBoxStyle::OKCancel, QStringLiteral("Confirm Overwrite")) == IDCANCEL) {
        return;
      }
    }

    // A failure is reported where it happens; only a written file counts as saved.
    switch (FileFormatForName(sFileName)) {
      case FileFormat::Jpeg: {
        cDIBSection oSection;
        oSection.CreateFromPicture(current);
        if (!mIntelJPEGLibrary::WriteJpegFile(oSection, sFileName, kJpegQuality)) return;
        break;
      }
      case FileFormat::Png:
        SavePngPicture(window.Picture2.Image(), sFileName);
        break;
      case FileFormat::Bmp:
        SavePicture(window.Picture2.Image(), sFileName);
        break;
    }
    window.MarkSaved();
  });
}

}  // namespace commands
