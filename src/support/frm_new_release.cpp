/*
 * Builds a dialog with one text box and one button, and closes it when the button is clicked. The
 * text box starts with a design text, which RunUpdateCheck replaces once the form is loaded.
 * Loading takes the icon from frmScreenCapture, and both handlers run inside trap with their own
 * location number.
 */
#include "support/frm_new_release.h"

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"

using namespace platform;

namespace {
FormDesign newReleaseDesign() {
  return DialogDesign(QStringLiteral("A New Version Is Now Available"), 7635, 4710, kDialogGrey);
}
}  // namespace

frmNewRelease::frmNewRelease()
    : Form(newReleaseDesign()),
      txtNewVersion(*this, QStringLiteral("txtNewVersion"), {90, 60, 7455, 4095},
                    QStringLiteral("The latest version news.")),
      cmd1(*this, QStringLiteral("cmd1"), {2940, 4290, 1665, 345}, QStringLiteral("Cancel")) {
  cmd1.SetToolTip(QStringLiteral("Click here to close this message"));
  cmd1.Click = [this] { cmd1_Click(); };
}

void frmNewRelease::Form_Load() {
  trap(kLocFormLoad, [this] { SetIcon(Forms::Get<frmScreenCapture>().Icon()); });
}

void frmNewRelease::cmd1_Click() {
  trap(kLocCmd1Click, [this] { Unload(); });
}
