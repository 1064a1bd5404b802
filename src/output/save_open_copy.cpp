// The main window's commands that move the current image in and out of the
// program: Save (JPEG, PNG or Windows bitmap, by the name's extension), Open
// and Copy.

#include <QDateTime>
#include <QFileInfo>

#include "mainwindow/frm_screen_capture.h"
#include "output/dib_section.h"
#include "output/file_format.h"
#include "output/intel_jpeg_library.h"
#include "platform/core/errors.h"
#include "platform/desktop/user_dirs.h"
#include "platform/imaging/picture.h"
#include "platform/runtime/msgbox.h"

using namespace platform;

namespace {

constexpr int cdlOFNHideReadOnly = 0x4;
constexpr int cdlOFNExplorer = 0x80000;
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

void frmScreenCapture::mnuSave_Click() {
  trap(kLocMnuSave, [this] {
    if (Picture2.GetPicture().Handle() == 0) {
      MsgBox(QStringLiteral("Please capture or load an image before saving."),
             MsgBoxStyle::Information, QStringLiteral("Nothing To Save"));
      return;
    }

    CD1.Filter = QStringLiteral(
        "JPEG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png");
    CD1.FilterIndex = 1;
    CD1.Flags = cdlOFNHideReadOnly;
    // Until a Save As of this run has returned a name, the dialog starts with
    // a new one where pictures live; from then on it keeps the last path.
    if (!SaveNameChosen) CD1.FileName = SuggestedSaveName();
    CD1.ShowSave();
    if (CD1.FileName.isEmpty()) return;
    SaveNameChosen = true;

    const QString sFileName = CD1.FileName;
    if (FileExists(sFileName)) {
      if (MsgBox(QStringLiteral(
                     "The file already exist, are you sure you wish to overwrite this file?"),
                 MsgBoxStyle::OKCancel, QStringLiteral("Confirm Overwrite")) == IDCANCEL) {
        return;
      }
    }

    switch (FileFormatForName(sFileName)) {
      case FileFormat::Jpeg: {
        cDIBSection oSection;
        oSection.CreateFromPicture(Picture2.GetPicture());
        mIntelJPEGLibrary::WriteJpegFile(oSection, sFileName, kJpegQuality);
        break;
      }
      case FileFormat::Png:
        SavePngPicture(Picture2.Image(), sFileName);
        break;
      case FileFormat::Bmp:
        SavePicture(Picture2.Image(), sFileName);
        break;
    }
  });
}

void frmScreenCapture::mnuOpen_Click() {
  trap(kLocMnuOpen, [this] {
    CD1.Filter = QStringLiteral("GIF Files (*.gif)|*.gif|JPEG Files") +
                 QStringLiteral("(*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|PNG Files(*.png)|*.png");
    CD1.FilterIndex = 2;
    CD1.InitDir = QStringLiteral("c:\\aaaaaa");
    CD1.Flags = cdlOFNExplorer;
    CD1.ShowOpen();
    if (CD1.FileName.isEmpty()) return;

    Picture2.SetPicture(LoadPicture(CD1.FileName));
    ArrangeControls();
    SetupScrollBars();
  });
}

void frmScreenCapture::mnuCopy_Click() {
  trap(kLocMnuCopy, [this] {
    if (Picture2.GetPicture().Handle() == 0) {
      MsgBox(QStringLiteral("Please capture or load an image before copying to clipboard."),
             MsgBoxStyle::Information, QStringLiteral("Nothing To Copy"));
      return;
    }

    Clipboard::Clear();
    DoEvents();
    Clipboard::SetData(Picture2.GetPicture());
    DoEvents();
    MsgBox(QStringLiteral("Image saved to Windows clipboard.  Use Paste or CTL+V in another "
                          "application, such as Word, to paste image from clipboard."),
           MsgBoxStyle::Information, QStringLiteral("Copy Image to Clipboard"));
  });
}
