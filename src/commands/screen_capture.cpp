#include "commands/screen_capture.h"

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

namespace commands {

Picture CaptureFullScreen(CommandServices& services) {
  frmScreenCapture& window = services.window;
  return trapValue(kLocCaptureFullScreen, Picture(), [&] {
    // The window manager restores in its own time; the edge to remember is
    // the restored one.
    RestoreNormalState(window);
    if (!Capture::AskLeaveToRead()) return Picture();
    const int32_t lLeft = CLng(window.Left());
    // Beyond the right edge first, so that the window is off the screen
    // even before it is hidden, where the desktop lets the program do so.
    const bool bMayMove = services.screen.MayPlaceOwnWindows();
    if (bMayMove) window.Move(window.Left() + Screen::Width());
    DoEvents();
    window.Hide();
    // Let the windows it uncovered repaint before the screen is read. The
    // grab goes through the same connection, after the unmap.
    for (int i = 1; i <= 50; ++i) DoEvents();

    const WindowHandle hDesktop = GetDesktopWindow();
    const int32_t lWidth = CLng(Screen::Width()) / CLng(Screen::TwipsPerPixelX());
    const int32_t lHeight = CLng(Screen::Height()) / CLng(Screen::TwipsPerPixelY());
    // The window is hidden: where no refusal can keep the old picture and
    // the history does not keep it either, its shared memory serves the grab
    // instead of a fresh, untouched segment.
    if (!services.screen.MayRefuseToRead()) window.ReleasePictureBeforeReplace();
    Picture picScreen = Capture::GrabWindowArea(hDesktop, false, 0, 0, lWidth, lHeight);

    if (bMayMove) window.SetLeft(lLeft);  // still hidden
    return picScreen;
  });
}

}  // namespace commands
