#pragma once
// What the capture commands share: reading the screen with the main window
// out of the way.

#include "mainwindow/command.h"
#include "platform/imaging/picture.h"

namespace commands {

inline constexpr int kLocCaptureFullScreen = 36;

// Hides the main window (moved off the screen first where the desktop lets
// the program place its windows), lets the uncovered windows repaint and
// reads the whole screen. The window stays hidden. The empty picture when the
// desktop lets nobody read the screen (told in a message box) or an error was
// reported; the current picture then stays.
platform::Picture CaptureFullScreen(CommandServices& services);

}  // namespace commands
