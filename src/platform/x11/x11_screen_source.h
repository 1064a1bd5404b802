#pragma once
// The screen source of an X11 display: windows read off their root through
// the toolkit's connection, in the display's own pixel format.

#include <xcb/xcb.h>

#include <memory>

#include "platform/screen/screen_source.h"

namespace platform::x11 {

std::unique_ptr<ScreenSource> makeScreenSource();

// True when the X server is XWayland, a Wayland compositor's server for X11
// programs, whose root window holds no picture of the desktop: by its
// XWAYLAND extension, or on servers before that by its outputs' names.
bool IsXWayland(xcb_connection_t* connection);
// The same for the toolkit's own connection; false when it has none.
bool ToolkitServerIsXWayland();
// The same for $DISPLAY, asked on the connection a run without the toolkit
// reads the screen through; false when the display cannot be opened.
bool OwnServerIsXWayland();

}  // namespace platform::x11
