#include "support/frm_new_release.h"

#include "mainwindow/frm_screen_capture.h"
#include "platform/errors.h"
#include "platform/forms.h"

using namespace platform;

namespace {
FormDesign newReleaseDesign() {
  FormDesign design;
  design.caption = QStringLiteral("A New Version Is Now Available");
  design.border = BorderStyle::FixedDialog;
  design.minMaxButtons = false;
  design.inTaskbar = false;
  design.centred = true;
  design.clientWidth = 7635;
  design.clientHeight = 4710;
  design.backColorSet = true;
  design.backColor = RGB(0xE8, 0xE8, 0xE8);
  return design;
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
