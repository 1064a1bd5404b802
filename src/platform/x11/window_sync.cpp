#include "platform/x11/window_sync.h"

#include <poll.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/x11/detail/xcb_util.h"

namespace platform::x11 {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// A list the window manager keeps on the root window.
std::vector<uint32_t> rootList(xcb_connection_t* c, const char* name) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atom(c, name), XCB_ATOM_WINDOW, 0, 4096), nullptr));
  if (!property || property->format != 32) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
  return {values, values + xcb_get_property_value_length(property.get()) / 4};
}

bool managerRunning(xcb_connection_t* c) {
  return !rootList(c, "_NET_SUPPORTING_WM_CHECK").empty();
}

bool inStackingOrder(xcb_connection_t* c, xcb_window_t window) {
  const std::vector<uint32_t> stacking = rootList(c, "_NET_CLIENT_LIST_STACKING");
  return std::find(stacking.begin(), stacking.end(), window) != stacking.end();
}

// A connection of our own that hears what the window manager does: the
// toolkit's events are read by its own thread, so they cannot be waited for
// there. Opened on first use, kept for the program's life.
xcb_connection_t* watcher() {
  static xcb_connection_t* c = [] {
    xcb_connection_t* opened = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(opened)) return opened;
    xcb_disconnect(opened);
    return static_cast<xcb_connection_t*>(nullptr);
  }();
  return c;
}

struct Watched {
  xcb_window_t window;
  uint32_t events;
};

void select(xcb_connection_t* c, const std::vector<Watched>& windows, bool on) {
  for (const Watched& w : windows) {
    const uint32_t mask = on ? w.events : 0;
    xcb_change_window_attributes(c, w.window, XCB_CW_EVENT_MASK, &mask);
  }
}

// Frees the events `next` hands out; true when there were any.
bool dropEvents(xcb_generic_event_t* (*next)(xcb_connection_t*), xcb_connection_t* c) {
  bool any = false;
  while (xcb_generic_event_t* event = next(c)) {
    std::free(event);
    any = true;
  }
  return any;
}

// Returns once `done` holds, asking it again after each event the windows
// report to the watching connection, or once the time is up. It is asked
// after the events are selected, so that no change goes unheard.
void waitOnEvents(const std::vector<Watched>& windows, const std::function<bool()>& done,
                  int timeoutMs) {
  xcb_connection_t* c = watcher();
  if (!c) return;
  select(c, windows, true);
  QElapsedTimer clock;
  clock.start();
  while (!done() && !xcb_connection_has_error(c)) {
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0) break;
    // Events that came in with the answers done() asked for are read
    // already: the socket would not wake the wait for them.
    if (dropEvents(xcb_poll_for_queued_event, c)) continue;
    pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left));
    dropEvents(xcb_poll_for_event, c);
  }
  select(c, windows, false);
  xcb_flush(c);
}

}  // namespace

ManagedStateReader::ManagedStateReader(NativeWindow window) : window_(window) {
  xcb_connection_t* c = toolkitConnection();
  if (!c) return;
  state_ = atom(c, "_NET_WM_STATE");
  vert_ = atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
  horz_ = atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
  hidden_ = atom(c, "_NET_WM_STATE_HIDDEN");
}

ManagedState ManagedStateReader::read() const {
  ManagedState result;
  xcb_connection_t* c = toolkitConnection();
  if (!c) return result;
  const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window_, state_, XCB_ATOM_ATOM, 0, 64), nullptr));
  if (!property) return result;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
  const int n = xcb_get_property_value_length(property.get()) / 4;
  for (int i = 0; i < n; ++i) {
    if (atoms[i] == vert_ || atoms[i] == horz_) result.maximised = true;
    if (atoms[i] == hidden_) result.minimised = true;
  }
  return result;
}

bool OnX11() { return toolkitConnection() != nullptr; }

void WaitUntilUnmapped(NativeWindow window, int timeoutMs) {
  xcb_connection_t* c = toolkitConnection();
  if (!c || !window) return;
  // A round trip on the toolkit's connection: its unmap has gone out.
  const xcb_window_t top = topLevelOf(c, window).value_or(window);
  xcb_connection_t* w = watcher();
  waitOnEvents(
      {{window, XCB_EVENT_MASK_STRUCTURE_NOTIFY}, {top, XCB_EVENT_MASK_STRUCTURE_NOTIFY}},
      [&] { return !viewable(w, window) && !viewable(w, top); }, timeoutMs);
}

void WaitUntilMapped(NativeWindow window, bool bypassesManager, int timeoutMs) {
  xcb_connection_t* c = toolkitConnection();
  if (!c || !window) return;
  const bool listed = !bypassesManager && managerRunning(c);
  xcb_flush(c);  // the map has gone out
  xcb_connection_t* w = watcher();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The manager lists the window on the root once it has put it on the screen.
  waitOnEvents(
      {{window, XCB_EVENT_MASK_STRUCTURE_NOTIFY}, {root, XCB_EVENT_MASK_PROPERTY_CHANGE}},
      [&] { return viewable(w, window) && (!listed || inStackingOrder(w, window)); }, timeoutMs);
}

void SetTransientFor(NativeWindow dialog, NativeWindow owner) {
  xcb_connection_t* c = toolkitConnection();
  if (!c || !dialog || !owner) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                      32, 1, &owner);
  xcb_flush(c);
}

}  // namespace platform::x11
