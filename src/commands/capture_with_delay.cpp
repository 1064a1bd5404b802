// Capture with Delay: the dialog's choice, a countdown in the main window's
// title (Escape cancels it), then the capture of that kind, run as its own
// command runs it. The title is part of the main window, which every capture
// already takes out of the picture.
#include <optional>

#include "capture/countdown.h"
#include "capture/frm_capture_delay.h"
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/forms.h"

using Capture::DelayChoice;

namespace commands {
namespace {

QString commandOf(DelayChoice::Kind kind) {
  switch (kind) {
    case DelayChoice::Kind::AllScreens:
      return QStringLiteral("mnuAllScreens");
    case DelayChoice::Kind::Rectangle:
      return QStringLiteral("mnuRectangle");
    case DelayChoice::Kind::Window:
      return QStringLiteral("mnuWindow");
    case DelayChoice::Kind::FullScreen:
      break;
  }
  return QStringLiteral("mnuFullScreen");
}

}  // namespace

// A countdown running in the main window; kept by the window until the next.
class DelayedCapture {
 public:
  DelayedCapture(frmScreenCapture& window, const DelayChoice& choice)
      : window_(window),
        caption_(window.Caption()),
        command_(commandOf(choice.kind)),
        escape_(window, QStringLiteral("Esc"), [this] { Stop(); }) {
    countdown_.emplace(
        choice.seconds,
        [this](int secondsLeft) {
          window_.SetCaption(
              QStringLiteral("Capture in %1 s (Esc cancels) - %2").arg(secondsLeft).arg(caption_));
        },
        [this] { Fire(); });
  }
  ~DelayedCapture() { Stop(); }
  DelayedCapture(const DelayedCapture&) = delete;
  DelayedCapture& operator=(const DelayedCapture&) = delete;

 private:
  // The countdown ends here; nothing is captured.
  void Stop() {
    if (!countdown_) return;
    escape_.SetEnabled(false);
    window_.SetCaption(caption_);
    countdown_.reset();
  }
  void Fire() {
    escape_.SetEnabled(false);
    window_.SetCaption(caption_);
    window_.RunCommand(command_);
  }

  frmScreenCapture& window_;
  const QString caption_;
  const QString command_;
  platform::Shortcut escape_;
  std::optional<Capture::Countdown> countdown_;
};

void mnuDelay_Click(CommandServices& s) {
  platform::trap(kLocMnuDelay, [&] {
    frmScreenCapture& window = s.window;
    auto& dialog = platform::Forms::Get<frmCaptureDelay>();
    dialog.Start = [&window](const DelayChoice& choice) {
      window.delayedCapture.reset();  // a countdown still running ends first
      window.delayedCapture = std::make_shared<DelayedCapture>(window, choice);
    };
    dialog.Show();
    dialog.ZOrder();
  });
}

}  // namespace commands
