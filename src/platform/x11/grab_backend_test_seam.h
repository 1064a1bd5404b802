#pragma once
// Test seam: the X11 source on a connection of the caller's own, for tests of
// other pixel formats or of a closed connection, and the benchmark.

#include <xcb/xcb.h>

#include <memory>

#include "platform/screen/screen_source.h"

namespace platform {

// The root window of the display's screen number `screen`; 0 when there is none.
WindowHandle ScreenRootWindow(int screen);

namespace x11 {

class GrabBackend;

struct GrabOptions {
  bool useShm = true;     // MIT-SHM where the server offers it
  int defaultScreen = 0;  // whose root DesktopWindow() names
};

// A backend on `connection`. Call shutdown() before closing the connection;
// pictures made by it keep their pixels after that.
std::shared_ptr<GrabBackend> makeGrabBackend(xcb_connection_t* connection,
                                             GrabOptions options = {});
void shutdown(GrabBackend& backend);
// True while transfers go through shared memory.
bool usesShm(const GrabBackend& backend);

// A source that reads through that backend alone.
std::unique_ptr<ScreenSource> makeScreenSource(std::shared_ptr<GrabBackend> backend);

}  // namespace x11
}  // namespace platform
