#include "platform/x11/detail/window_pick.h"

#include <poll.h>

#include <QString>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/core/errors.h"
#include "platform/x11/detail/xcb_util.h"

namespace platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// A user who walked away: the pick ends as if Escape had been pressed.
constexpr std::chrono::seconds kPickWait{120};
// How long another client (a menu closing) may still hold the pointer.
constexpr std::chrono::milliseconds kGrabWait{1000};
constexpr uint32_t kEscapeKeysym = 0xff1b;
constexpr uint16_t kCrosshairGlyph = 34;  // the cursor font's crosshair

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

[[noreturn]] void cannotPick(const char* why) {
  raise(err::kDeviceUnavailable,
        QStringLiteral("Cannot pick a window: %1").arg(QLatin1String(why)));
}

xcb_cursor_t crosshair(xcb_connection_t* c) {
  const xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, 6, "cursor");
  const xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_glyph_cursor(c, cursor, font, font, kCrosshairGlyph, kCrosshairGlyph + 1, 0, 0, 0,
                          0xffff, 0xffff, 0xffff);
  xcb_close_font(c, font);
  return cursor;
}

// Grabs until it succeeds: a menu that has just closed may hold the pointer
// for a moment longer.
template <class TryGrab>
bool grabSoon(TryGrab&& tryGrab) {
  const auto deadline = Clock::now() + kGrabWait;
  while (!tryGrab()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool grabPointer(xcb_connection_t* c, xcb_window_t root, xcb_cursor_t cursor) {
  const Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
      c,
      xcb_grab_pointer(c, 0, root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor,
                       XCB_CURRENT_TIME),
      nullptr));
  return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

bool grabKeyboard(xcb_connection_t* c, xcb_window_t root) {
  const Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr));
  return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

// The key codes that type Escape on this keyboard.
bool isEscape(xcb_connection_t* c, xcb_keycode_t code) {
  const Reply<xcb_get_keyboard_mapping_reply_t> map(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, code, 1), nullptr));
  if (!map) return false;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int count = xcb_get_keyboard_mapping_keysyms_length(map.get());
  for (int i = 0; i < count; ++i)
    if (syms[i] == kEscapeKeysym) return true;
  return false;
}

// The next event before the deadline; null when it passed or the connection broke.
Reply<xcb_generic_event_t> nextEvent(xcb_connection_t* c, Clock::time_point deadline) {
  for (;;) {
    if (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) return event;
    if (xcb_connection_has_error(c)) return nullptr;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd fd{.fd = xcb_get_file_descriptor(c), .events = POLLIN, .revents = 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
}

// Waits for the click (or Escape) under the grabs; the release is waited for
// too, so that the window below gets neither half of the click.
std::optional<xcb_window_t> waitForClick(xcb_connection_t* c, xcb_window_t root) {
  const auto deadline = Clock::now() + kPickWait;
  std::optional<xcb_window_t> picked;
  while (Reply<xcb_generic_event_t> event = nextEvent(c, deadline)) {
    switch (event->response_type & 0x7f) {
      case XCB_KEY_PRESS:
        if (!picked && isEscape(c, reinterpret_cast<xcb_key_press_event_t*>(event.get())->detail))
          return std::nullopt;
        break;
      case XCB_BUTTON_PRESS: {
        const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event.get());
        if (!picked) picked = press->child != XCB_NONE ? press->child : root;
        break;
      }
      case XCB_BUTTON_RELEASE:
        if (picked) return picked;
        break;
      default:
        break;
    }
  }
  return picked;
}

}  // namespace

std::optional<xcb_window_t> pickTopLevelWindow() {
  int screenNumber = 0;
  const Connection connection(xcb_connect(nullptr, &screenNumber));
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c)) cannotPick("no X display");
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const xcb_cursor_t cursor = crosshair(c);
  if (!grabSoon([&] { return grabPointer(c, root, cursor); }))
    cannotPick("another program holds the pointer");
  if (!grabSoon([&] { return grabKeyboard(c, root); })) {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    cannotPick("another program holds the keyboard");
  }
  const std::optional<xcb_window_t> picked = waitForClick(c, root);
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_free_cursor(c, cursor);
  // The server has let the grabs go before the window is read.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return picked;
}

}  // namespace platform::x11
