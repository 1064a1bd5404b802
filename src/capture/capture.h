#pragma once
// The windowed program's grabs, on top of the run's screen source: the only
// place where it reads the screen, with the grab-call shape its captures keep.

#include <QPoint>
#include <cstdint>

#include "platform/imaging/picture.h"
#include "platform/screen/screen_source.h"

namespace Capture {

inline constexpr int32_t kLocGrabWindowArea = 72;

// Copies lAreaWidth x lAreaHeight pixels from (lAreaLeft, lAreaTop) of the
// window's client area (bClientArea) or of the whole window with its frame
// into a new picture in the display's format, with a copy of the colour map
// on a 256-colour palette display. No picture when an error was reported, or
// when this desktop lets nobody read the screen: that is told in a message box
// instead, and *pbUnreadable (when given) set.
platform::Picture GrabWindowArea(platform::ScreenSource& source, platform::WindowHandle hWindow,
                                 bool bClientArea, int32_t lAreaLeft, int32_t lAreaTop,
                                 int32_t lAreaWidth, int32_t lAreaHeight,
                                 bool* pbUnreadable = nullptr);

// Gives the desktop the chance to ask the user whether the program may read
// the screen, where it asks; called while the main window is shown and in
// front, since such a desktop asks only for the program in front. False when
// the screen may not be read: that has been told in a message box.
bool AskLeaveToRead(platform::ScreenSource& source);

// Capture Full Screen's picture: the primary monitor, its own pixels; and
// Capture All Screens': every monitor, the layout's holes transparent black.
// *pAt is set to where the picture's top-left lies on the desktop. Errors as
// GrabWindowArea's.
platform::Picture GrabPrimaryOutput(platform::ScreenSource& source, QPoint* pAt,
                                    bool* pbUnreadable = nullptr);
platform::Picture GrabAllScreens(platform::ScreenSource& source, QPoint* pAt,
                                 bool* pbUnreadable = nullptr);

// The window the user works in, and the one the user picks with a click (no
// pixels when Escape was pressed instead), each with its frame. Errors as
// GrabWindowArea's.
platform::Picture GrabActiveWindow(platform::ScreenSource& source, bool* pbUnreadable = nullptr);
platform::Picture GrabPickedWindow(platform::ScreenSource& source, bool* pbUnreadable = nullptr);

}  // namespace Capture
