// pixorra-clipboard: keeps a picture on the X clipboard after the program that
// copied it has ended.
//
//   pixorra-clipboard [--idle-limit SECONDS] [--transfer-timeout SECONDS] TYPE < DATA
//
// Reads DATA (for example a PNG file) from standard input, takes the
// CLIPBOARD selection and writes "ready" to standard output once it owns it,
// or one line starting with "error:" and exits 1. It then offers DATA as TYPE
// to every program that pastes (large data incrementally). It asks a running
// clipboard manager to save the clipboard, and ends as soon as the manager
// or any other program takes the clipboard (once the pastes under way have
// finished, or have not asked for a piece within the transfer timeout), or
// after the idle limit passes without a paste.

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDefaultIdleLimit = std::chrono::hours(12);
// A paste that stops asking for the next piece of a large transfer has gone.
constexpr auto kDefaultTransferTimeout = std::chrono::seconds(30);
constexpr size_t kLargestPiece = 256 * 1024;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* raw) {
  return Reply<T>(raw, &std::free);
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct Atoms {
  xcb_atom_t clipboard, targets, timestamp, multiple, atomPair, incr, integer, atom;
  xcb_atom_t clipboardManager, saveTargets, keeperProperty, pid, type;
};

// A large value sent piece by piece, each when the paste has deleted the last.
struct Transfer {
  size_t sent = 0;
  Clock::time_point lastActivity;
};
using TransferKey = std::pair<xcb_window_t, xcb_atom_t>;  // requestor and property

class Keeper {
 public:
  Keeper(xcb_connection_t* c, xcb_screen_t* screen, std::string type, std::string data,
         Clock::duration transferTimeout)
      : c_(c),
        screen_(screen),
        data_(std::move(data)),
        typeName_(std::move(type)),
        transferTimeout_(transferTimeout) {}

  bool TakeClipboard(std::string& error);
  void AskManagerToSave();
  void Serve(Clock::duration idleLimit);

 private:
  void handle(xcb_generic_event_t* event);
  void answerRequest(const xcb_selection_request_event_t& request);
  bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
  bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
  void sendNextPiece(const TransferKey& key, Transfer& transfer);
  void setProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format,
                   uint32_t count, const void* values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, type, format, count, values);
  }
  void stopWatching(xcb_window_t requestor);
  void dropStaleTransfers();
  Clock::time_point nextTransferTimeout() const;
  bool done() const { return lost_ && transfers_.empty(); }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  std::string data_;
  std::string typeName_;
  Clock::duration transferTimeout_;
  Atoms a_{};
  xcb_window_t window_ = XCB_NONE;
  xcb_timestamp_t ownedSince_ = XCB_CURRENT_TIME;
  size_t pieceSize_ = kLargestPiece;
  bool lost_ = false;
  Clock::time_point lastPaste_ = Clock::now();
  std::map<TransferKey, Transfer> transfers_;
};

// The server's time now, from the property change event of a no-op change.
xcb_timestamp_t serverTime(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  xcb_change_property(c, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const auto owned = reply(event);
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
      return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    }
  }
  return XCB_CURRENT_TIME;
}

bool Keeper::TakeClipboard(std::string& error) {
  a_ = {internAtom(c_, "CLIPBOARD"),
        internAtom(c_, "TARGETS"),
        internAtom(c_, "TIMESTAMP"),
        internAtom(c_, "MULTIPLE"),
        internAtom(c_, "ATOM_PAIR"),
        internAtom(c_, "INCR"),
        XCB_ATOM_INTEGER,
        XCB_ATOM_ATOM,
        internAtom(c_, "CLIPBOARD_MANAGER"),
        internAtom(c_, "SAVE_TARGETS"),
        internAtom(c_, "_PIXORRA_CLIPBOARD"),
        internAtom(c_, "_NET_WM_PID"),
        internAtom(c_, typeName_.c_str())};
  if (a_.clipboard == XCB_ATOM_NONE || a_.type == XCB_ATOM_NONE) {
    error = "the display refused the clipboard's names";
    return false;
  }
  const size_t maxRequestBytes = size_t(xcb_get_maximum_request_length(c_)) * 4;
  pieceSize_ = std::min(kLargestPiece, maxRequestBytes - 1024);

  window_ = xcb_generate_id(c_);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  // Tells whoever looks at the clipboard's owner which process serves it.
  const uint32_t pid = uint32_t(::getpid());
  setProperty(window_, a_.pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  ownedSince_ = serverTime(c_, window_, a_.keeperProperty);
  xcb_set_selection_owner(c_, window_, a_.clipboard, ownedSince_);
  auto owner =
      reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, a_.clipboard), nullptr));
  if (!owner || owner->owner != window_) {
    error = "another program holds on to the clipboard";
    return false;
  }
  return true;
}

// The clipboard manager convention: the manager copies every target now
// and takes the clipboard over, which ends this process.
void Keeper::AskManagerToSave() {
  auto manager = reply(
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, a_.clipboardManager), nullptr));
  if (!manager || manager->owner == XCB_NONE) return;
  xcb_delete_property(c_, window_, a_.keeperProperty);
  xcb_convert_selection(c_, window_, a_.clipboardManager, a_.saveTargets, a_.keeperProperty,
                        ownedSince_);
  xcb_flush(c_);
}

void Keeper::Serve(Clock::duration idleLimit) {
  const int fd = xcb_get_file_descriptor(c_);
  while (!done() && !xcb_connection_has_error(c_)) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      handle(event);
      std::free(event);
    }
    // Abandoned transfers go first: the last of them may be all that keeps
    // a lost clipboard's keeper alive.
    dropStaleTransfers();
    xcb_flush(c_);
    if (done()) break;
    const auto now = Clock::now();
    if (transfers_.empty() && now - lastPaste_ >= idleLimit) break;
    const auto wakeUp = transfers_.empty() ? lastPaste_ + idleLimit : nextTransferTimeout();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wakeUp - now).count();
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, int(std::clamp<long long>(ms, 1, 60 * 60 * 1000)));
  }
}

void Keeper::handle(xcb_generic_event_t* event) {
  switch (event->response_type & 0x7F) {
    case XCB_SELECTION_REQUEST:
      answerRequest(*reinterpret_cast<xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR:
      if (reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection == a_.clipboard) {
        lost_ = true;  // transfers under way still finish
      }
      break;
    case XCB_SELECTION_NOTIFY: {
      const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
      // A manager that refused leaves the clipboard with this process.
      if (notify->selection == a_.clipboardManager && notify->property != XCB_NONE) lost_ = true;
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (change->state != XCB_PROPERTY_DELETE) break;
      const auto it = transfers_.find({change->window, change->atom});
      if (it != transfers_.end()) sendNextPiece(it->first, it->second);
      break;
    }
    default:
      break;
  }
}

void Keeper::answerRequest(const xcb_selection_request_event_t& request) {
  // An old client that names no property wants the target's name used.
  const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  const bool current = request.time == XCB_CURRENT_TIME || int32_t(request.time - ownedSince_) >= 0;
  bool converted = false;
  if (request.selection == a_.clipboard && !lost_ && current) {
    lastPaste_ = Clock::now();
    converted = request.target == a_.multiple
                    ? convertMultiple(request.requestor, property)
                    : convert(request.requestor, request.target, property);
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = converted ? property : XCB_NONE;
  xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
}

bool Keeper::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
  if (target == a_.targets) {
    const xcb_atom_t offered[] = {a_.targets, a_.timestamp, a_.multiple, a_.type};
    setProperty(requestor, property, a_.atom, 32, std::size(offered), offered);
    return true;
  }
  if (target == a_.timestamp) {
    setProperty(requestor, property, a_.integer, 32, 1, &ownedSince_);
    return true;
  }
  if (target != a_.type) return false;
  if (data_.size() <= pieceSize_) {
    setProperty(requestor, property, a_.type, 8, uint32_t(data_.size()), data_.data());
    return true;
  }
  // Too large for one request: announce the size, then wait for the paste
  // to delete the property before each piece.
  const uint32_t size = uint32_t(std::min<size_t>(data_.size(), UINT32_MAX));
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &events);
  setProperty(requestor, property, a_.incr, 32, 1, &size);
  transfers_[{requestor, property}] = Transfer{0, Clock::now()};
  return true;
}

// Several conversions at once: the property holds (target, property) pairs;
// a pair that cannot be converted gets None as its property.
bool Keeper::convertMultiple(xcb_window_t requestor, xcb_atom_t property) {
  auto pairs = reply(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
      nullptr));
  if (!pairs || pairs->format != 32) return false;
  const int count = xcb_get_property_value_length(pairs.get()) / 4;
  auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(pairs.get()));
  std::vector<xcb_atom_t> answered(atoms, atoms + count);
  for (int i = 0; i + 1 < count; i += 2) {
    if (answered[i] == a_.multiple || !convert(requestor, answered[i], answered[i + 1])) {
      answered[i + 1] = XCB_NONE;
    }
  }
  setProperty(requestor, property, a_.atomPair, 32, uint32_t(answered.size()), answered.data());
  return true;
}

void Keeper::sendNextPiece(const TransferKey& key, Transfer& transfer) {
  const size_t piece = std::min(pieceSize_, data_.size() - transfer.sent);
  // The last piece is empty: it tells the paste that the value is complete.
  setProperty(key.first, key.second, a_.type, 8, uint32_t(piece), data_.data() + transfer.sent);
  transfer.lastActivity = Clock::now();
  lastPaste_ = transfer.lastActivity;
  if (piece == 0) {
    const xcb_window_t requestor = key.first;
    transfers_.erase(key);
    stopWatching(requestor);
    return;
  }
  transfer.sent += piece;
}

// The paste's window no longer reports its property changes to us once no
// transfer to it is left.
void Keeper::stopWatching(xcb_window_t requestor) {
  const auto other = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto& entry) {
    return entry.first.first == requestor;
  });
  if (other != transfers_.end()) return;
  const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &none);
}

void Keeper::dropStaleTransfers() {
  const auto now = Clock::now();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (now - it->second.lastActivity < transferTimeout_) {
      ++it;
      continue;
    }
    const xcb_window_t requestor = it->first.first;
    it = transfers_.erase(it);
    stopWatching(requestor);
  }
}

// When the transfer that has waited longest for its next request times out.
Clock::time_point Keeper::nextTransferTimeout() const {
  const auto oldest = std::min_element(
      transfers_.begin(), transfers_.end(),
      [](const auto& a, const auto& b) { return a.second.lastActivity < b.second.lastActivity; });
  return oldest->second.lastActivity + transferTimeout_;
}

std::string readAll(int fd) {
  std::string data;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(buffer.data(), size_t(n));
  }
}

int fail(const std::string& why) {
  std::cout << "error: " << why << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Clock::duration idleLimit = kDefaultIdleLimit;
  Clock::duration transferTimeout = kDefaultTransferTimeout;
  int arg = 1;
  for (; arg + 1 < argc; arg += 2) {
    const auto seconds = std::chrono::seconds(std::strtol(argv[arg + 1], nullptr, 10));
    if (std::strcmp(argv[arg], "--idle-limit") == 0) {
      idleLimit = seconds;
    } else if (std::strcmp(argv[arg], "--transfer-timeout") == 0) {
      transferTimeout = seconds;
    } else {
      break;
    }
  }
  if (arg + 1 != argc)
    return fail(
        "usage: pixorra-clipboard [--idle-limit SECONDS] [--transfer-timeout SECONDS] TYPE < DATA");

  std::string data = readAll(STDIN_FILENO);
  if (data.empty()) return fail("nothing to keep on the clipboard");

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return fail("cannot connect to the X display");
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);

  Keeper keeper(c, screens.data, argv[arg], std::move(data), transferTimeout);
  std::string error;
  if (!keeper.TakeClipboard(error)) {
    xcb_disconnect(c);
    return fail(error);
  }
  keeper.AskManagerToSave();
  std::cout << "ready" << std::endl;
  std::fclose(stdout);  // the program that started us stops waiting here
  keeper.Serve(idleLimit);
  xcb_disconnect(c);
  return 0;
}
