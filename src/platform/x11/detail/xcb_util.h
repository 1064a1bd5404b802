#pragma once
// What the X11 files share: server replies that free themselves, the toolkit's
// own connection, and the walk up from a window to its frame.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace platform::x11 {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A reply (or error) of the server, freed when it goes.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The connection the toolkit draws through; null when the program runs on no
// X11 display (the offscreen platform, Wayland).
xcb_connection_t* toolkitConnection();
// True while a GUI application object exists; a run without one (the command
// line, with at most a QCoreApplication) has no toolkit connection to share.
bool toolkitRuns();

// The child of the root that holds the window: the window manager's frame, or
// the window itself when nobody reparented it (a root is its own). None when
// the server knows no such window.
std::optional<xcb_window_t> topLevelOf(xcb_connection_t* c, xcb_window_t window);

}  // namespace platform::x11
