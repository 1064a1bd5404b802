#include "commands/screen_capture.h"

#include "capture/capture.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/conversions.h"
#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/window_state.h"
#include "platform/screen/screen_source.h"

using namespace platform;

namespace commands {

Picture CaptureScreens(CommandServices& services, Screens screens, QPoint* at) {
  frmScreenCapture& window = services.window;
  return trapValue(kLocCaptureFullScreen, Picture(), [&] {
    // The window manager restores in its own time; the edge to remember is
    // the restored one.
    RestoreNormalState(window);
    ScreenSource& source = services.Screen();
    if (!Capture::AskLeaveToRead(source)) return Picture();
    const int32_t lLeft = CLng(window.Left());
    // Beyond the right edge first, so that the window is off the screen
    // even before it is hidden, where the desktop lets the program do so.
    const Capabilities can = source.Can();
    if (can.placeOwnWindows) window.Move(window.Left() + Screen::Width());
    DoEvents();
    window.Hide();
    // Let the windows it uncovered repaint before the screen is read. The
    // grab goes through the same connection, after the unmap.
    for (int i = 1; i <= 50; ++i) DoEvents();

    // The window is hidden: where no refusal can keep the old picture and
    // the history does not keep it either, its shared memory serves the grab
    // instead of a fresh, untouched segment.
    if (!can.mayRefuseToRead) window.ReleasePictureBeforeReplace();
    QPoint origin;
    Picture picScreen = screens == Screens::All ? Capture::GrabAllScreens(source, &origin)
                                                : Capture::GrabPrimaryOutput(source, &origin);
    if (at) *at = origin;

    if (can.placeOwnWindows) window.SetLeft(lLeft);  // still hidden
    return picScreen;
  });
}

}  // namespace commands
