#pragma once
// The only place where the program reads pixels off the screen.

#include <cstdint>
#include <vector>

#include "platform/imaging/picture.h"
#include "platform/screen/screen_grab.h"

namespace Capture {

inline constexpr int32_t kLocMakePictureFromBitmap = 71;
inline constexpr int32_t kLocGrabWindowArea = 72;

// Copies lAreaWidth x lAreaHeight pixels from (lAreaLeft, lAreaTop) of the
// window's client area (bClientArea) or of the whole window with its frame
// into a new picture in the display's format, with a copy of the colour map
// on a 256-colour palette display. No picture when an error was reported, or
// when this desktop lets nobody read the screen: that is told in a message box
// instead, and *pbUnreadable (when given) set.
platform::Picture GrabWindowArea(platform::WindowHandle hWindow, bool bClientArea,
                                 int32_t lAreaLeft, int32_t lAreaTop, int32_t lAreaWidth,
                                 int32_t lAreaHeight, bool* pbUnreadable = nullptr);

// Gives the desktop the chance to ask the user whether the program may read
// the screen, where it asks; called while the main window is shown and in
// front, since such a desktop asks only for the program in front. False when
// the screen may not be read: that has been told in a message box.
bool AskLeaveToRead();

// Wraps the bitmap and the palette (empty for none) in a picture that owns both.
platform::Picture MakePictureFromBitmap(platform::ScreenBitmap hBitmap,
                                        std::vector<uint32_t> hPalette);

}  // namespace Capture
