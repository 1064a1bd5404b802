#pragma once
// Capture with Delay: what to capture and after how many seconds, and whether
// Capture Window takes the active window or the one the user clicks; every
// choice remembered in the settings.

#include <functional>

#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"

namespace Capture {

struct DelayChoice {
  enum class Kind { FullScreen, AllScreens, Rectangle, Window };
  Kind kind = Kind::FullScreen;
  int seconds = 5;
  bool pickWindow = false;  // Capture Window waits for a click on the window
};
inline constexpr int kMaxDelaySeconds = 60;

// As the settings have it; the defaults for what they lack or hold wrong.
DelayChoice RememberedDelayChoice();

}  // namespace Capture

class frmCaptureDelay : public platform::Form {
 public:
  static constexpr int kLocCmdStartClick = 152;

  frmCaptureDelay();

  // Runs with the choice once the user has pressed Start and the dialog has gone.
  std::function<void(const Capture::DelayChoice&)> Start;

  platform::Label lblKind;
  platform::ComboBox cboKind;
  platform::Label lblSeconds;
  platform::SpinBox spnSeconds;
  platform::CheckBox chkPickWindow;
  platform::CommandButton cmdStart;
  platform::CommandButton cmdCancel;

 protected:
  void Form_Load() override;

 private:
  void cmdStart_Click();
};
