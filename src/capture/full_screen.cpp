// Capture Full Screen and Capture All Screens: the main window gets out of
// the way, the screen repaints, and the primary monitor or every monitor
// becomes the current image.
#include <QElapsedTimer>

#include "capture/capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/conversions.h"
#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/own_windows.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/window_state.h"
#include "platform/screen/screen_source.h"

using namespace platform;

namespace {

// How long a compositor may go on showing the hidden window before the
// picture is taken as it is.
constexpr int kOwnWindowGoneMs = 2000;

}  // namespace

bool frmScreenCapture::CaptureFullScreen() { return CaptureScreens(false); }

bool frmScreenCapture::CaptureAllScreens() { return CaptureScreens(true); }

bool frmScreenCapture::CaptureScreens(bool bAllScreens) {
  return trapValue(kLocCaptureFullScreen, false, [this, bAllScreens] {
    // The window manager restores in its own time; the edge to remember is
    // the restored one.
    RestoreNormalState(*this);
    ScreenSource& source = Source();
    if (!Capture::AskLeaveToRead(source)) return false;
    const int32_t lLeft = CLng(Left());
    // Beyond the right edge first, so that the window is off the screen
    // even before it is hidden, where the desktop lets the program do so.
    const Capabilities can = source.Can();
    if (can.placeOwnWindows) Move(Left() + Screen::Width());
    DoEvents();
    const OwnWindowsLook ownWindows = OwnWindowsLook::OfShownWindows();
    Hide();
    // Let the windows it uncovered repaint before the screen is read. The
    // grab goes through the same connection, after the unmap.
    for (int i = 1; i <= 50; ++i) DoEvents();

    // The window is hidden: where no refusal can keep the old picture, its
    // shared memory serves the grab instead of a fresh, untouched segment.
    if (!can.mayRefuseToRead) Picture2.SetPicture(Picture());
    bool bUnreadable = false;
    // The primary monitor is where the program's windows open.
    const auto grab = [&] {
      return bAllScreens ? Capture::GrabAllScreens(source, &CapturedAt, &bUnreadable)
                         : Capture::GrabPrimaryOutput(source, &CapturedAt, &bUnreadable);
    };
    Picture picScreen = grab();
    // Nothing tells when a compositor has shown a frame without the window:
    // the picture itself does.
    QElapsedTimer waited;
    waited.start();
    while (!bUnreadable && ownWindows.SeenIn(picScreen) && waited.elapsed() < kOwnWindowGoneMs) {
      OwnWindowsLook::WaitForAFrame();
      picScreen = grab();
    }

    if (can.placeOwnWindows) SetLeft(lLeft);  // still hidden
    // A screen this desktop lets nobody read has been told about; the picture
    // shown so far stays.
    if (bUnreadable) return false;
    Picture2.SetPicture(picScreen);
    return true;
  });
}

void frmScreenCapture::mnuFullScreen_Click() {
  trap(kLocMnuFullScreen, [this] {
    CaptureFullScreen();
    Show();
    SetupScrollBars();
  });
}

void frmScreenCapture::mnuAllScreens_Click() {
  trap(kLocMnuAllScreens, [this] {
    CaptureAllScreens();
    Show();
    SetupScrollBars();
  });
}
