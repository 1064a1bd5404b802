// Capture Full Screen: the main window gets out of the way, the screen
// repaints, and the whole desktop becomes the current image.
#include "capture/capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/conversions.h"
#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/window_state.h"
#include "platform/screen/screen_grab.h"
#include "platform/screen/screen_source.h"

using namespace platform;

bool frmScreenCapture::CaptureFullScreen() {
  return trapValue(kLocCaptureFullScreen, false, [this] {
    // The window manager restores in its own time; the edge to remember is
    // the restored one.
    RestoreNormalState(*this);
    if (!Capture::AskLeaveToRead()) return false;
    const int32_t lLeft = CLng(Left());
    // Beyond the right edge first, so that the window is off the screen
    // even before it is hidden, where the desktop lets the program do so.
    ScreenSource& source = ActiveScreenSource();
    const bool bMayMove = source.MayPlaceOwnWindows();
    if (bMayMove) Move(Left() + Screen::Width());
    DoEvents();
    Hide();
    // Let the windows it uncovered repaint before the screen is read. The
    // grab goes through the same connection, after the unmap.
    for (int i = 1; i <= 50; ++i) DoEvents();

    const WindowHandle hDesktop = GetDesktopWindow();
    const int32_t lWidth = CLng(Screen::Width()) / CLng(Screen::TwipsPerPixelX());
    const int32_t lHeight = CLng(Screen::Height()) / CLng(Screen::TwipsPerPixelY());
    // The window is hidden: where no refusal can keep the old picture, its
    // shared memory serves the grab instead of a fresh, untouched segment.
    if (!source.MayRefuseToRead()) Picture2.SetPicture(Picture());
    bool bUnreadable = false;
    const Picture picScreen =
        Capture::GrabWindowArea(hDesktop, false, 0, 0, lWidth, lHeight, &bUnreadable);

    if (bMayMove) SetLeft(lLeft);  // still hidden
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
