#include "commands/screen_capture.h"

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

namespace commands {
namespace {

// How long a compositor may go on showing the hidden window before the
// picture is taken as it is.
constexpr int kOwnWindowGoneMs = 2000;

}  // namespace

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
    const OwnWindowsLook ownWindows = OwnWindowsLook::OfShownWindows();
    window.Hide();
    // Let the windows it uncovered repaint before the screen is read. The
    // grab goes through the same connection, after the unmap.
    for (int i = 1; i <= 50; ++i) DoEvents();

    // The window is hidden: where no refusal can keep the old picture and
    // the history does not keep it either, its shared memory serves the grab
    // instead of a fresh, untouched segment.
    if (!can.mayRefuseToRead) window.ReleasePictureBeforeReplace();
    QPoint origin;
    bool bUnreadable = false;
    const auto grab = [&] {
      return screens == Screens::All ? Capture::GrabAllScreens(source, &origin, &bUnreadable)
                                     : Capture::GrabPrimaryOutput(source, &origin, &bUnreadable);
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
    if (at) *at = origin;

    if (can.placeOwnWindows) window.SetLeft(lLeft);  // still hidden
    return picScreen;
  });
}

}  // namespace commands
