/*
 * Asks what to capture and after how many seconds, then passes the answer to the form's Start
 * callback. Form_Load fills the controls from the settings store; cmdStart_Click collects them
 * into a DelayChoice, stores it, closes the dialog and calls Start. Cancel only closes, so an
 * abandoned choice is neither stored nor started.
 */
#include "capture/frm_capture_delay.h"

#include <algorithm>

#include "platform/core/errors.h"
#include "platform/runtime/settings.h"

using namespace platform;

namespace Capture {
namespace {

const QString kApp = QStringLiteral("Pixorra");
const QString kSection = QStringLiteral("Settings");

// Text that is no number, a negative number or one above max gives the fallback; nothing is
// clamped, so -1 does not become 0.
int rememberedNumber(const QString& key, int fallback, int max) {
  bool ok = false;
  const int value = GetSetting(kApp, kSection, key).toInt(&ok);
  return ok && value >= 0 && value <= max ? value : fallback;
}

// The kind is stored as its enumerator's number, so reordering the enumerators would change what
// settings already stored mean.
void remember(const DelayChoice& choice) {
  SaveSetting(kApp, kSection, QStringLiteral("DelayKind"),
              QString::number(static_cast<int>(choice.kind)));
  SaveSetting(kApp, kSection, QStringLiteral("DelaySeconds"), QString::number(choice.seconds));
  SaveSetting(kApp, kSection, QStringLiteral("PickWindow"),
              choice.pickWindow ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace

// Kind::Window serves as the highest number accepted; a kind added after it would be read back as
// the default until this bound moves. pickWindow does not use the defaults: whatever is not "1"
// reads as false.
DelayChoice RememberedDelayChoice() {
  const DelayChoice defaults;
  return {
      .kind = static_cast<DelayChoice::Kind>(
          rememberedNumber(QStringLiteral("DelayKind"), static_cast<int>(defaults.kind),
                           static_cast<int>(DelayChoice::Kind::Window))),
      .seconds =
          rememberedNumber(QStringLiteral("DelaySeconds"), defaults.seconds, kMaxDelaySeconds),
      .pickWindow = GetSetting(kApp, kSection, QStringLiteral("PickWindow")) == QLatin1String("1")};
}

}  // namespace Capture

// The entries of cboKind must stand in the order of DelayChoice::Kind, since the list index is
// cast to the kind and back. The spin box has the same range, 0 to kMaxDelaySeconds, that a
// remembered delay is checked against.
frmCaptureDelay::frmCaptureDelay()
    : Form(DialogDesign(QStringLiteral("Capture with Delay"), 4800, 2310, kDialogGrey)),
      lblKind(*this, QStringLiteral("lblKind"), {150, 195, 1200, 285}, QStringLiteral("Capture:")),
      cboKind(*this, QStringLiteral("cboKind"), {1410, 135, 3240, 360},
              {QStringLiteral("Full Screen"), QStringLiteral("All Screens"),
               QStringLiteral("Specific Area"), QStringLiteral("Window")}),
      lblSeconds(*this, QStringLiteral("lblSeconds"), {150, 675, 1200, 285},
                 QStringLiteral("Delay:")),
      spnSeconds(*this, QStringLiteral("spnSeconds"), {1410, 615, 1500, 360}, 0,
                 Capture::kMaxDelaySeconds, QStringLiteral(" s")),
      chkPickWindow(*this, QStringLiteral("chkPickWindow"), {150, 1110, 4500, 345},
                    QStringLiteral("Capture Window: pick the window with a click")),
      cmdStart(*this, QStringLiteral("cmdStart"), {1785, 1710, 1365, 420}, QStringLiteral("Start")),
      cmdCancel(*this, QStringLiteral("cmdCancel"), {3285, 1710, 1365, 420},
                QStringLiteral("Cancel")) {
  cmdStart.SetDefault(true);
  cmdCancel.SetCancel(true);
  cmdStart.Click = [this] { cmdStart_Click(); };
  cmdCancel.Click = [this] { Unload(); };
}

void frmCaptureDelay::Form_Load() {
  const Capture::DelayChoice choice = Capture::RememberedDelayChoice();
  cboKind.SetListIndex(static_cast<int>(choice.kind));
  spnSeconds.SetValue(choice.seconds);
  chkPickWindow.SetChecked(choice.pickWindow);
}

void frmCaptureDelay::cmdStart_Click() {
  trap(kLocCmdStartClick, [this] {
    // A list with nothing selected reports a negative index, which max turns into 0, the first
    // entry.
    const Capture::DelayChoice choice{
        .kind = static_cast<Capture::DelayChoice::Kind>(std::max(0, cboKind.ListIndex())),
        .seconds = spnSeconds.Value(),
        .pickWindow = chkPickWindow.Checked()};
    // Stored before the capture starts, so the choice is kept even if the capture then fails.
    Capture::remember(choice);
    // Copied first because Unload may end the form's life: after it, only the locals start and
    // choice are used. Unloading before the call also has the dialog closed by the time the
    // capture begins.
    const auto start = Start;
    Unload();
    if (start) start(choice);
  });
}
