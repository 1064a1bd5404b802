#pragma once
// Platform-internal: the window the user clicks, picked on a connection of its
// own, so that the toolkit's event reader never sees the grab's events.

#include <xcb/xcb.h>

#include <optional>

namespace platform::x11 {

// The child of the root under the next click (the root itself on the desktop's
// background), the pointer a crosshair meanwhile; none when the user pressed
// Escape or let the wait run out. Raises a RuntimeError when the pointer or
// the keyboard cannot be grabbed.
std::optional<xcb_window_t> pickTopLevelWindow();

}  // namespace platform::x11
