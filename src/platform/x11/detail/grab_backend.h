#pragma once
// Platform-internal: the connection grabs go through (the toolkit's, or the
// run's own without the toolkit), with its screens' formats and its segment pool.

#include <xcb/xcb.h>

#include <map>
#include <memory>

#include "platform/screen/screen_source.h"
#include "platform/x11/detail/pixel_format.h"
#include "platform/x11/detail/segment_pool.h"
#include "platform/x11/grab_backend_test_seam.h"

namespace platform::x11 {

[[noreturn]] void invalidCall(const char* what);

class GrabBackend {
 public:
  GrabBackend(xcb_connection_t* connection, GrabOptions options);

  xcb_connection_t* connection() const { return connection_; }
  const std::shared_ptr<SegmentPool>& pool() const { return pool_; }
  bool shm() const { return shm_; }
  void dropShm() { shm_ = false; }
  int defaultScreen() const { return defaultScreen_; }

  // The connection is about to close: from now on every grab raises.
  void shutdown();
  // The connection, open and sound; raises otherwise.
  xcb_connection_t* live() const;

  // The layout of the screen whose root this is; the visuals never change.
  ScreenFormat& screenOf(xcb_window_t root);

 private:
  xcb_connection_t* connection_;
  int defaultScreen_;
  bool shm_ = false;
  std::shared_ptr<SegmentPool> pool_;
  std::map<xcb_window_t, ScreenFormat> formats_;
};

bool isRoot(xcb_connection_t* c, xcb_window_t window);
// The root of the display's screen number `screen`; 0 when there is none.
WindowHandle rootOfScreen(xcb_connection_t* c, int screen);

// The connection of a run without the toolkit (a capture from the command
// line), made on first use and closed as the process ends; null when the
// display cannot be opened.
const std::shared_ptr<GrabBackend>& ownBackend();
// The backend of this run: on the toolkit's connection while the toolkit
// runs, else ownBackend(). Raises when there is no X display to read.
std::shared_ptr<GrabBackend> runBackend();

}  // namespace platform::x11
