/*
 * Chooses the X connection that screen grabs run on and keeps what belongs to it: the
 * shared-memory switch, the segment pool and the format of each screen asked for. runBackend
 * shares the toolkit's connection while a GUI application exists and otherwise uses a private one,
 * opened once per process. Users reach the connection through live(), which raises once shutdown()
 * has run or the connection has broken. shutdown() must therefore come before the connection is
 * closed.
 */
#include "platform/x11/detail/grab_backend.h"

#include <xcb/shm.h>

#include <QCoreApplication>

#include "platform/core/errors.h"
#include "platform/imaging/detail/frame_memory.h"
#include "platform/x11/detail/xcb_util.h"
#include "platform/x11/x11_screen_source.h"

namespace platform {
namespace x11 {

void invalidCall(const char* what) { raise(err::kInvalidProcedureCall, QString::fromLatin1(what)); }

GrabBackend::GrabBackend(xcb_connection_t* connection, GrabOptions options)
    : connection_(connection),
      defaultScreen_(options.defaultScreen),
      pool_(std::make_shared<SegmentPool>(connection)) {
  // No reply means that the server lacks the extension. A reply does not prove that it can attach
  // our memory: that shows at the first segment, and the switch may still be dropped then.
  if (options.useShm) {
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    shm_ = version != nullptr;
  }
}

// The pool goes first, because it detaches its free segments through the still open connection. A
// segment released later is only unmapped, with no request to the server.
void GrabBackend::shutdown() {
  pool_->disconnect();
  connection_ = nullptr;
}

xcb_connection_t* GrabBackend::live() const {
  if (!connection_) invalidCall("The display connection is closed");
  if (xcb_connection_has_error(connection_)) invalidCall("The display connection is broken");
  return connection_;
}

// The layout of the screen whose root this is; the visuals never change.
ScreenFormat& GrabBackend::screenOf(xcb_window_t root) {
  // Surfaces keep the address of the entry returned here, so an entry must stay where it is while
  // others are added.
  if (const auto it = formats_.find(root); it != formats_.end()) return it->second;
  const xcb_setup_t* setup = xcb_get_setup(live());
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
    if (s.data->root != root) continue;
    return formats_.emplace(root, readScreenFormat(setup, *s.data)).first->second;
  }
  invalidCall("Not a root window of this display");
}

bool isRoot(xcb_connection_t* c, xcb_window_t window) {
  for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s))
    if (s.data->root == window) return true;
  return false;
}

WindowHandle rootOfScreen(xcb_connection_t* c, int screen) {
  if (!c || screen < 0) return 0;
  auto s = xcb_setup_roots_iterator(xcb_get_setup(c));
  // On a display with two screens, number 2 runs the iterator out and the result is 0, as for a
  // negative number.
  for (int i = 0; i < screen && s.rem; ++i) xcb_screen_next(&s);
  return s.rem ? s.data->root : 0;
}

namespace {

std::shared_ptr<GrabBackend>& toolkitSlot() {
  static std::shared_ptr<GrabBackend> backend;
  return backend;
}

GrabOptions optionsFromEnvironment() {
  GrabOptions options;
  // Any non-empty value of the variable turns shared memory off.
  options.useShm = qEnvironmentVariableIsEmpty("PIXORRA_GRAB_NO_SHM");
  return options;
}

}  // namespace

// Such a run grabs once: a fresh shared-memory segment costs the server and
// the encoder a page fault for every page of it, more than GetImage's copy
// through the socket, so it uses GetImage.
const std::shared_ptr<GrabBackend>& ownBackend() {
  // Initialised once, success or not: after a failed connection each later call gets the same null
  // pointer and no new attempt is made.
  static const std::shared_ptr<GrabBackend> backend = [] {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return std::shared_ptr<GrabBackend>();
    }
    GrabOptions options;
    options.useShm = false;
    options.defaultScreen = screen;
    // The deleter fixes the order at the end: the pool detaches its segments, the backend goes,
    // and only then is the connection closed.
    return std::shared_ptr<GrabBackend>(new GrabBackend(connection, options),
                                        [connection](GrabBackend* own) {
                                          own->shutdown();
                                          delete own;
                                          xcb_disconnect(connection);
                                        });
  }();
  return backend;
}

// The toolkit's backend is made on first use and shut down while the
// application object goes, before its connection closes.
std::shared_ptr<GrabBackend> runBackend() {
  if (!toolkitRuns()) {
    if (!ownBackend()) {
      invalidCall(qEnvironmentVariableIsEmpty("DISPLAY") ? "No X display is set (DISPLAY)"
                                                         : "The X display cannot be opened");
    }
    return ownBackend();
  }
  xcb_connection_t* connection = toolkitConnection();
  if (!connection) invalidCall("The screen can only be read on an X11 display");
  std::shared_ptr<GrabBackend>& slot = toolkitSlot();
  // A different connection means a new application object, whose grabs must not go through the old
  // backend.
  if (!slot || slot->connection() != connection) {
    slot = std::make_shared<GrabBackend>(connection, optionsFromEnvironment());
    // Both hooks look in the slot when they run instead of holding a backend, so they keep none
    // alive and do nothing when the slot is empty.
    frame_memory::addTrim([] {
      if (toolkitSlot()) toolkitSlot()->pool()->trim();
    });
    qAddPostRoutine([] {
      if (toolkitSlot()) toolkitSlot()->shutdown();
      toolkitSlot().reset();
    });
  }
  return slot;
}

bool OwnServerIsXWayland() { return ownBackend() && IsXWayland(ownBackend()->connection()); }

std::shared_ptr<GrabBackend> makeGrabBackend(xcb_connection_t* connection, GrabOptions options) {
  if (!connection) invalidCall("No display connection");
  return std::make_shared<GrabBackend>(connection, options);
}

void shutdown(GrabBackend& backend) { backend.shutdown(); }

bool usesShm(const GrabBackend& backend) { return backend.shm(); }

}  // namespace x11

WindowHandle ScreenRootWindow(int screen) {
  // With neither an application nor a reachable display this falls through to toolkitConnection(),
  // and a null connection gives 0.
  const x11::GrabBackend* own = x11::toolkitRuns() ? nullptr : x11::ownBackend().get();
  return x11::rootOfScreen(own ? own->connection() : x11::toolkitConnection(), screen);
}

}  // namespace platform
