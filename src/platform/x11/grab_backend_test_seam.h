#pragma once
// Test seam: the X11 grab backend on a connection of the caller's own, for
// tests of other pixel formats or of a closed connection, and the benchmark.

#include <xcb/xcb.h>

#include <memory>

#include "platform/screen/screen_grab.h"

namespace platform {

// The root window of the display's screen number `screen`; 0 when there is none.
WindowHandle ScreenRootWindow(int screen);

namespace x11 {

class GrabBackend;

struct GrabOptions {
  bool useShm = true;     // MIT-SHM where the server offers it
  int defaultScreen = 0;  // whose root GetDesktopWindow() names
};

// A backend on `connection`. Call shutdown() before closing the connection;
// pictures made by it keep their pixels after that.
std::shared_ptr<GrabBackend> makeGrabBackend(xcb_connection_t* connection,
                                             GrabOptions options = {});
void shutdown(GrabBackend& backend);
// True while transfers go through shared memory.
bool usesShm(const GrabBackend& backend);

// The backend the program's grabs use in place of the toolkit's connection;
// null goes back to the toolkit's.
void setGrabBackend(std::shared_ptr<GrabBackend> backend);

}  // namespace x11
}  // namespace platform
