#pragma once
// What the capture commands share: reading the screen with the main window
// out of the way.

#include <QPoint>

#include "mainwindow/command.h"
#include "platform/imaging/picture.h"

namespace commands {

inline constexpr int kLocCaptureFullScreen = 36;

// Which monitors a capture reads: the primary one (where the program's
// windows open) or every one.
enum class Screens { Primary, All };

// Hides the main window (moved off the screen first where the desktop lets
// the program place its windows), lets the uncovered windows repaint and
// reads the screens; *at (when given) is where the picture's top-left pixel
// lies on the desktop. The window stays hidden. The empty picture when the
// desktop lets nobody read the screen (told in a message box) or an error was
// reported; the current picture then stays.
platform::Picture CaptureScreens(CommandServices& services, Screens screens, QPoint* at = nullptr);

// Which window Capture Window reads: the one active once the main window is
// out of the way, or the one the user then clicks.
enum class WindowChoice { Active, Picked };

// As CaptureScreens, one window with its frame. Where the desktop gives no
// single windows, says so in a message box before the main window moves; the
// empty picture then, and when the user pressed Escape instead of picking.
platform::Picture CaptureWindow(CommandServices& services, WindowChoice choice);

}  // namespace commands
