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

// How long a compositor may go on showing the hidden window (or a window
// manager take to activate another) before the picture is taken as it is.
constexpr int kOwnWindowGoneMs = 2000;

// Runs grab() with the main window out of the way: moved beyond the right
// edge first, where the desktop lets the program do so, so that it is off the
// screen even before it is hidden, then hidden, the windows it uncovered given
// the chance to repaint. The window stays hidden. Empty when the desktop lets
// nobody read the screen (told in a message box).
template <class Grab>
Picture WithMainWindowAway(CommandServices& services, Grab&& grab) {
  frmScreenCapture& window = services.window;
  // The window manager restores in its own time; the edge to remember is
  // the restored one.
  RestoreNormalState(window);
  ScreenSource& source = services.Screen();
  if (!Capture::AskLeaveToRead(source)) return Picture();
  const int32_t lLeft = CLng(window.Left());
  const Capabilities can = source.Can();
  if (can.placeOwnWindows) window.Move(window.Left() + Screen::Width());
  DoEvents();
  const OwnWindowsLook ownWindows = OwnWindowsLook::OfShownWindows();
  window.Hide();
  // The grab goes through the same connection, after the unmap.
  for (int i = 1; i <= 50; ++i) DoEvents();

  // The window is hidden: where no refusal can keep the old picture and
  // the history does not keep it either, its shared memory serves the grab
  // instead of a fresh, untouched segment.
  if (!can.mayRefuseToRead) window.ReleasePictureBeforeReplace();
  Picture picture = grab(ownWindows);
  if (can.placeOwnWindows) window.SetLeft(lLeft);  // still hidden
  return picture;
}

// Grabs again, a frame later each time, while the picture still shows one of
// the program's windows: nothing tells when a compositor has shown a frame
// without them, the picture itself does.
template <class Grab>
Picture WithoutOwnWindows(const OwnWindowsLook& ownWindows, const bool& bUnreadable, Grab&& grab) {
  Picture picture = grab();
  QElapsedTimer waited;
  waited.start();
  while (!bUnreadable && ownWindows.SeenIn(picture) && waited.elapsed() < kOwnWindowGoneMs) {
    OwnWindowsLook::WaitForAFrame();
    picture = grab();
  }
  return picture;
}

// The window active once the main window has gone, which the window manager
// activates in its own time: none when it is still `before` (the main window)
// at the deadline.
WindowHandle ActiveWindowOtherThan(ScreenSource& source, WindowHandle before) {
  QElapsedTimer waited;
  waited.start();
  WindowHandle active = source.ActiveWindow();
  while ((active == before || active == 0) && waited.elapsed() < kOwnWindowGoneMs) {
    OwnWindowsLook::WaitForAFrame();
    active = source.ActiveWindow();
  }
  return active == before ? 0 : active;
}

}  // namespace

Picture CaptureScreens(CommandServices& services, Screens screens, QPoint* at) {
  return trapValue(kLocCaptureFullScreen, Picture(), [&] {
    ScreenSource& source = services.Screen();
    return WithMainWindowAway(services, [&](const OwnWindowsLook& ownWindows) {
      QPoint origin;
      bool bUnreadable = false;
      Picture picture = WithoutOwnWindows(ownWindows, bUnreadable, [&] {
        return screens == Screens::All ? Capture::GrabAllScreens(source, &origin, &bUnreadable)
                                       : Capture::GrabPrimaryOutput(source, &origin, &bUnreadable);
      });
      if (at) *at = origin;
      return picture;
    });
  });
}

Picture CaptureWindow(CommandServices& services, WindowChoice choice) {
  return trapValue(kLocCaptureFullScreen, Picture(), [&] {
    ScreenSource& source = services.Screen();
    if (!source.Can().singleWindows) {
      MsgBox(QString::fromLatin1(kNoSingleWindows), MsgBoxStyle::Exclamation);
      return Picture();
    }
    const WindowHandle mainWindow = source.ActiveWindow();
    return WithMainWindowAway(services, [&](const OwnWindowsLook& ownWindows) {
      bool bUnreadable = false;
      // The user clicks on what the screen shows, without the main window.
      if (choice == WindowChoice::Picked) return Capture::GrabPickedWindow(source, &bUnreadable);
      if (ActiveWindowOtherThan(source, mainWindow) == 0) {
        MsgBox(QStringLiteral("No other window is active to capture."), MsgBoxStyle::Information,
               QStringLiteral("Capture Window"));
        return Picture();
      }
      return WithoutOwnWindows(ownWindows, bUnreadable,
                               [&] { return Capture::GrabActiveWindow(source, &bUnreadable); });
    });
  });
}

}  // namespace commands
