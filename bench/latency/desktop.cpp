/*
 * Runs a private X server with a window manager and a photo-like backdrop, starts programs as
 * child processes, and plays the user at the keyboard, pointer and clipboard. Input calls return
 * the moment just before the event was sent, so a caller can wait for an effect and measure from
 * there with millisecondsSince. One xcb connection carries input, queries and events. Events reach
 * seen_ through handle, which runs only inside waitUntil, idle and readClipboard, so seen_ stands
 * still between those calls. Call resetSeen before the action whose effects are to be observed.
 */
#include "latency/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "photo_like.h"
#include "testsupport/window_manager.h"
#include "testsupport/x_server.h"

extern char** environ;

namespace latency {
namespace {

// xcb allocates replies with malloc, so they need free rather than delete. unique_ptr skips the
// deleter on null, so a failed request needs no special case.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Keysyms, not keycodes: press looks up the code each has in this server's mapping.
constexpr uint32_t kControl = 0xffe3;
constexpr uint32_t kShift = 0xffe1;

// Entries in extra win over inherited ones of the same name, which are left out so that the child
// doesn't see two values.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged = extra;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // The name keeps its '=', so an extra "HOME=/tmp" replaces HOME but leaves HOMEPAGE alone.
    const std::string name = text.substr(0, text.find('=') + 1);
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      return e.compare(0, name.size(), name) == 0;
    });
    if (!replaced) merged.push_back(text);
  }
  return merged;
}

// The result points into the caller's strings, which must outlive it unchanged. The closing null
// is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- Child -------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& folder) {
  // Copies, because posix_spawnp takes pointers to mutable characters; they must live until it
  // returns.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Setting this variable, even to an empty value, lets the child's error output through.
  if (!getenv("LATENCY_CHILD_STDERR")) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The folder changes in the child before the program is executed, so a relative program path
  // containing a slash is resolved from there.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Failure comes back as a nonzero return value. The throw below leaves the object unconstructed,
  // so ~Child never acts on a pid_ the call may not have set.
  const int failed = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, pointers(args).data(),
                                  pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + args[0]);
}

Child::~Child() { stop(); }

// The moved-from object keeps 0, which running() takes as no process, so its destructor signals
// nothing.
Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended first, or its pid would be lost; this can block for the
    // three seconds stop() grants.
    stop();
    pid_ = std::exchange(other.pid_, 0);
  }
  return *this;
}

// Also reaps: waitpid gives 0 while the child lives, and otherwise its pid or -1. Both of these
// clear pid_, so a number the kernel may hand out again is never signalled. The exit status is
// dropped.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = 0;
  return false;
}

bool Child::waitForExit(int timeoutMs) {
  const auto start = Clock::now();
  while (running()) {
    if (millisecondsSince(start) > timeoutMs) return false;
    sleepMs(5);
  }
  return true;
}

// SIGTERM gives the program three seconds to leave by itself. SIGKILL cannot be caught, so the
// blocking waitpid after it collects the child.
void Child::stop() {
  if (!running()) return;
  kill(pid_, SIGTERM);
  if (!waitForExit(3000)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = 0;
}

// ---- Desktop: start-up ---------------------------------------------------------

Desktop::Desktop(int width, int height)
    : width_(width),
      height_(height),
      server_(std::make_unique<testsupport::XServer>(
          QStringList{QString::asprintf("%dx%dx24", width, height)})) {
  if (!server_->running()) throw std::runtime_error("Xvfb did not start");
  display_ = server_->display().toStdString();
  int screenNumber = 0;
  c_ = xcb_connect(display_.c_str(), &screenNumber);
  // xcb_connect returns a connection object even on failure, so the error has to be asked for.
  if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot reach " + display_);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  root_ = screen->root;
  gc_ = xcb_generate_id(c_);
  xcb_create_gc(c_, gc_, root_, 0, nullptr);

  // Every map, unmap and drawing on the screen, and every new clipboard owner.
  Reply<xcb_damage_query_version_reply_t>(
      xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
  // Both extensions expect a client to announce its version before its other requests; the replies
  // themselves are not needed.
  Reply<xcb_xfixes_query_version_reply_t>(
      xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
  // The server assigns extension event numbers at run time, so handle compares against these
  // bases.
  damageEventBase_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event;
  fixesEventBase_ = xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event;
  const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // Notify only observes. Redirect, which a single client may hold, stays free for the window
  // manager started below.
  xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootEvents);
  // Raw rectangles report each drawing as it happens, with no need to subtract the damage before
  // the next report.
  xcb_damage_create(c_, xcb_generate_id(c_), root_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  // A window that is never mapped and only receives clipboard data; its property events announce
  // the chunks of an incremental transfer.
  reader_ = xcb_generate_id(c_);
  const uint32_t readerEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, reader_, root_, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &readerEvents);
  xcb_xfixes_select_selection_input(c_, reader_, atom("CLIPBOARD"),
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);

  windowManager_ = std::make_unique<testsupport::WindowManager>(server_->display());
  if (!windowManager_->ready()) throw std::runtime_error("openbox did not start");
  coverScreen();
  // The pointer rests in the bottom-right corner, away from every window.
  xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(width_ - 1), int16_t(height_ - 1));
  sync();
}

Desktop::~Desktop() {
  // Runs before the members are destroyed, so the connection closes while the server is still up.
  if (c_) xcb_disconnect(c_);
}

// The photo-like picture on an unmanaged window under every other one.
void Desktop::coverScreen() {
  // Kept after the upload as the reference for what the bare screen shows; paintMarker changes it
  // along with the window.
  backdrop_ = bench::photoLikeImage(width_, height_);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  const xcb_pixmap_t pixmap = xcb_generate_id(c_);
  xcb_create_pixmap(c_, screen->root_depth, pixmap, root_, uint16_t(width_), uint16_t(height_));
  // The limit counts 4-byte units, and 64 bytes are left for the request's header. With a limit of
  // 65535 units and a width of 1920, 262076 bytes hold 34 rows of 7680, so 1080 rows go in 32
  // requests, the last with 26.
  const size_t maxBytes = xcb_get_maximum_request_length(c_) * 4u - 64;
  const int rowsPerChunk = std::max<int>(1, int(maxBytes / (size_t(width_) * 4)));
  for (int top = 0; top < height_; top += rowsPerChunk) {
    const int rows = std::min(rowsPerChunk, height_ - top);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, uint16_t(width_), uint16_t(rows), 0,
                  int16_t(top), 0, screen->root_depth, uint32_t(width_ * rows * 4),
                  backdrop_.constScanLine(top));
  }
  backdropWindow_ = xcb_generate_id(c_);
  // The values must follow the order of the mask's bits: background pixmap, then
  // override-redirect. The latter keeps the window manager from framing the window.
  const uint32_t values[] = {pixmap, 1};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, backdropWindow_, root_, 0, 0, uint16_t(width_),
                    uint16_t(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  // Only the id goes away; the server keeps the pixmap as long as it is the window's background,
  // and repaints uncovered parts from it.
  xcb_free_pixmap(c_, pixmap);
  xcb_map_window(c_, backdropWindow_);
  // With no sibling named, this means the bottom of the whole stack.
  const uint32_t below = XCB_STACK_MODE_BELOW;
  xcb_configure_window(c_, backdropWindow_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  sync();
}

void Desktop::paintMarker(uint32_t rgb) {
  for (int y = kMarker.y; y < kMarker.y + kMarker.height; ++y)
    for (int x = kMarker.x; x < kMarker.x + kMarker.width; ++x) backdrop_.setPixel(x, y, rgb);
  const uint32_t value = rgb;
  xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &value);
  const xcb_rectangle_t area{int16_t(kMarker.x), int16_t(kMarker.y), uint16_t(kMarker.width),
                             uint16_t(kMarker.height)};
  xcb_poly_fill_rectangle(c_, backdropWindow_, gc_, 1, &area);
  sync();
}

// The server handles a connection's requests in order, so the reply to this cheap query proves
// that all earlier ones were processed. Events arriving meanwhile stay queued in xcb.
void Desktop::sync() {
  Reply<xcb_get_input_focus_reply_t>(
      xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

xcb_atom_t Desktop::atom(const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// ---- Keys ----------------------------------------------------------------------

uint8_t Desktop::keycodeOf(uint32_t keysym, bool& shifted) {
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const uint8_t first = setup->min_keycode;
  const int count = setup->max_keycode - first + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      c_, xcb_get_keyboard_mapping(c_, first, uint8_t(count)), nullptr));
  if (!mapping) throw std::runtime_error("no keyboard mapping");
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perCode = mapping->keysyms_per_keycode;
  for (int i = 0; i < count; ++i) {
    // Only the plain and shifted columns count. With first 8 and 7 keysyms per code, a match at i
    // = 30, column 1 is entry 211: keycode 38 with Shift.
    for (int column = 0; column < std::min(perCode, 2); ++column) {
      if (syms[i * perCode + column] != keysym) continue;
      shifted = column == 1;
      return uint8_t(first + i);
    }
  }
  throw std::runtime_error("no key for keysym " + std::to_string(keysym));
}

Clock::time_point Desktop::press(uint32_t keysym, bool control) {
  bool shifted = false, unused = false;
  // Each lookup costs a round trip, so all three come before the clock is read.
  const uint8_t key = keycodeOf(keysym, shifted);
  const uint8_t controlKey = keycodeOf(kControl, unused);
  const uint8_t shiftKey = keycodeOf(kShift, unused);
  auto fake = [&](uint8_t type, uint8_t code) {
    xcb_test_fake_input(c_, type, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
  };
  if (control) fake(XCB_KEY_PRESS, controlKey);
  if (shifted) fake(XCB_KEY_PRESS, shiftKey);
  // The modifiers are already down at the server when timing starts, so the time covers the key
  // alone.
  sync();
  const Clock::time_point pressed = Clock::now();
  fake(XCB_KEY_PRESS, key);
  // Sends the press at once instead of leaving it buffered with the releases.
  xcb_flush(c_);
  fake(XCB_KEY_RELEASE, key);
  if (shifted) fake(XCB_KEY_RELEASE, shiftKey);
  if (control) fake(XCB_KEY_RELEASE, controlKey);
  sync();
  return pressed;
}

Clock::time_point Desktop::movePointer(int x, int y) {
  sync();
  const Clock::time_point moved = Clock::now();
  // Detail 0 makes the coordinates absolute.
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
  sync();
  return moved;
}

// Presses or releases at the pointer's present position. A drag is leftButton(true), movePointer,
// leftButton(false).
Clock::time_point Desktop::leftButton(bool down) {
  sync();
  const Clock::time_point sent = Clock::now();
  xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_,
                      0, 0, 0);
  sync();
  return sent;
}

void Desktop::type(const std::string& text) {
  for (const char ch : text) {
    // Printable ASCII characters equal their keysyms; the uint8_t step keeps bytes above 127 from
    // turning into huge values. 'A' is found in the shifted column, so press adds Shift.
    press(uint32_t(uint8_t(ch)));
    idle(5);
  }
}

// ---- Looking at the screen ---------------------------------------------------

std::vector<uint32_t> Desktop::pixels(const Rect& area) {
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(area.x), int16_t(area.y),
                    uint16_t(area.width), uint16_t(area.height), ~0u),
      nullptr));
  std::vector<uint32_t> result;
  // An area reaching outside the screen makes the server refuse, which gives an empty result.
  if (!image) return result;
  const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
  result.reserve(size_t(area.width) * area.height);
  // Drops the unused top byte so that values compare as plain 0xRRGGBB.
  for (int i = 0; i < area.width * area.height; ++i) result.push_back(data[i] & 0xFFFFFF);
  return result;
}

// Looks at the root's children and one level below, since the window manager puts clients inside
// frames. Children come bottom to top, so the lowest match wins. Titles must match exactly, and at
// most 1024 bytes are read.
std::optional<xcb_window_t> Desktop::findWindow(const std::string& title) {
  const xcb_atom_t name = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
  auto titled = [&](xcb_window_t w) {
    Reply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, utf8, 0, 256), nullptr));
    return p && std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                            size_t(xcb_get_property_value_length(p.get()))) == title;
  };
  Reply<xcb_query_tree_reply_t> top(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!top) return std::nullopt;
  const xcb_window_t* frames = xcb_query_tree_children(top.get());
  for (int i = 0; i < xcb_query_tree_children_length(top.get()); ++i) {
    if (titled(frames[i])) return frames[i];
    Reply<xcb_query_tree_reply_t> inner(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, frames[i]), nullptr));
    // The window may have gone since the list was fetched.
    if (!inner) continue;
    const xcb_window_t* clients = xcb_query_tree_children(inner.get());
    for (int j = 0; j < xcb_query_tree_children_length(inner.get()); ++j)
      if (titled(clients[j])) return clients[j];
  }
  return std::nullopt;
}

Rect Desktop::geometryOnScreen(xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  // A window's own position is relative to its parent, possibly a frame, so its origin is
  // translated to the root.
  Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
      c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
  if (!g || !at) return {};
  return {at->dst_x, at->dst_y, g->width, g->height};
}

xcb_window_t Desktop::focus() {
  Reply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  return reply ? reply->focus : XCB_NONE;
}

// ---- Events ----------------------------------------------------------------------

void Desktop::resetSeen() {
  // The clipboard's owner and change count outlast a reset, so callers can compare them across it.
  // collectDamage returns to its default and must be set afterwards.
  const int owners = seen_.ownerChanges;
  const xcb_window_t owner = seen_.clipboardOwner;
  seen_ = Seen{};
  seen_.ownerChanges = owners;
  seen_.clipboardOwner = owner;
}

void Desktop::handle(xcb_generic_event_t* event) {
  // The top bit only marks events sent by another client. The caller keeps ownership of the event
  // and frees it.
  const uint8_t type = event->response_type & 0x7F;
  if (type == XCB_MAP_NOTIFY) {
    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
    if (map->override_redirect && map->window != backdropWindow_) {
      seen_.mappedOverrides.push_back(map->window);
      seen_.damage.clear();  // what counts is drawn after the map
    }
  } else if (type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
    const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
    ++seen_.damageEvents;
    if (seen_.collectDamage)
      seen_.damage.push_back(
          {damage->area.x, damage->area.y, damage->area.width, damage->area.height});
  } else if (type == fixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* owner = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
    ++seen_.ownerChanges;
    seen_.clipboardOwner = owner->owner;
  }
}

// done is asked at least once, even with a zero timeout, and always after the queued events are
// handled. watchFd only wakes the wait; nothing here reads from it.
bool Desktop::waitUntil(const std::function<bool()>& done, int timeoutMs, int watchFd) {
  const auto start = Clock::now();
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      handle(event);
      std::free(event);
    }
    if (done()) return true;
    const double left = timeoutMs - millisecondsSince(start);
    if (left <= 0) return false;
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {watchFd, POLLIN, 0}};
    // At most 2 ms, because poll cannot see events xcb already queued while done waited for a
    // reply, nor changes outside X. The +1 rounds up: 0.4 ms left waits 1 ms instead of spinning.
    poll(fds, watchFd >= 0 ? 2 : 1, std::min(2, int(left) + 1));
  }
}

void Desktop::idle(int milliseconds) {
  waitUntil([] { return false; }, milliseconds);
}

// Needs rectangles gathered while collectDamage was set; without them every row is empty and the
// answer is false.
bool Desktop::damageCoversScreen() const {
  // Per row, the covered columns as merged intervals: the toolkit draws a
  // big window in strips whose edges fall anywhere.
  std::vector<std::vector<std::pair<int, int>>> rows(static_cast<size_t>(height_));
  for (const Rect& r : seen_.damage) {
    // Clipped to the screen as half-open columns; a rectangle wholly off to one side leaves left
    // >= right and is skipped.
    const int left = std::max(0, r.x), right = std::min(width_, r.x + r.width);
    for (int y = std::max(0, r.y); y < std::min(height_, r.y + r.height) && left < right; ++y) {
      auto& spans = rows[size_t(y)];
      spans.emplace_back(left, right);
      std::sort(spans.begin(), spans.end());
      std::vector<std::pair<int, int>> merged;
      for (const auto& span : spans) {
        // Sorted spans merge in one pass when they touch or overlap: 0-800 and 800-1920 become
        // 0-1920, while 0-800 and 801-1920 stay two, and the row counts as uncovered.
        if (!merged.empty() && span.first <= merged.back().second)
          merged.back().second = std::max(merged.back().second, span.second);
        else
          merged.push_back(span);
      }
      spans.swap(merged);
    }
  }
  return std::all_of(rows.begin(), rows.end(), [&](const auto& spans) {
    return spans.size() == 1 && spans[0].first == 0 && spans[0].second == width_;
  });
}

// ---- The clipboard, as a pasting program reads it ------------------------------

std::optional<std::vector<uint8_t>> Desktop::readClipboard(const std::string& target,
                                                           int timeoutMs) {
  // Empty data means an empty answer; nullopt means refusal or timeout. The timeout spans the
  // whole transfer, not each chunk.
  const xcb_atom_t clipboard = atom("CLIPBOARD"), wanted = atom(target.c_str());
  const xcb_atom_t into = atom("LATENCY_PASTE"), incremental = atom("INCR");
  // Clears what an earlier read may have left, so that it cannot pass for this answer.
  xcb_delete_property(c_, reader_, into);
  xcb_convert_selection(c_, reader_, clipboard, wanted, into, XCB_CURRENT_TIME);
  xcb_flush(c_);
  const auto start = Clock::now();
  std::vector<uint8_t> data;
  bool answered = false, chunked = false, complete = false, refused = false;
  // Takes the property's value; an empty chunk ends an incremental transfer.
  auto take = [&] {
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, reader_, into, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
    if (!p) return;
    // The INCR marker carries no data. Reading it with the delete flag tells the owner to start,
    // and each later deletion asks for the next chunk: 65536, 65536 and 0 bytes give 131072 and
    // end the loop.
    if (p->type == incremental) {
      chunked = true;
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(p.get()));
    const int length = xcb_get_property_value_length(p.get());
    data.insert(data.end(), bytes, bytes + length);
    if (!chunked || length == 0) complete = true;
  };
  while (!complete && !refused) {
    const double left = timeoutMs - millisecondsSince(start);
    if (left <= 0) return std::nullopt;
    xcb_generic_event_t* event = xcb_poll_for_event(c_);
    if (!event) {
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, std::min(5, int(left) + 1));
      continue;
    }
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_SELECTION_NOTIFY) {
      const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
      // No property means that the clipboard has no owner or that the owner cannot supply this
      // target.
      if (notify->property == XCB_NONE) refused = true;
      answered = true;
      if (!refused) take();
    } else if (type == XCB_PROPERTY_NOTIFY) {
      const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (answered && chunked && change->atom == into && change->state == XCB_PROPERTY_NEW_VALUE)
        take();
    } else {
      // Damage and owner changes arriving during the read still reach seen_.
      handle(event);
    }
    std::free(event);
  }
  if (refused) return std::nullopt;
  return data;
}

}  // namespace latency
