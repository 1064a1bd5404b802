/*
 * Plays the other X clients around a clipboard, each on its own xcb connection. ClipboardManager
 * runs a thread that owns the CLIPBOARD_MANAGER selection; for each SAVE_TARGETS request it has a
 * Saver fetch the data, answers the requestor and publishes the first result under mutex_ for
 * waitForSaved(). ClipboardTaker and AbandonedPaste do their work in the constructor and then just
 * keep the connection open, since closing it ends the ownership or the transfer. The free
 * functions find the clipboard owner's process and wait for a process to end.
 */
#include "testsupport/clipboard_manager.h"

#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "testsupport/waits.h"

namespace testsupport {
namespace {

// xcb hands out replies and events as malloc'd memory that the caller must free; a null reply is
// fine here, because unique_ptr skips the deleter for it.
template <class T>
std::unique_ptr<T, decltype(&std::free)> owned(T* raw) {
  return {raw, &std::free};
}

// The 0 makes the server create the atom if it does not exist yet. Each call is a round trip, and
// a failed one gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto r = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t clipboardOwner(xcb_connection_t* c) {
  auto r = owned(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "CLIPBOARD")), nullptr));
  return r ? r->owner : xcb_window_t(XCB_NONE);
}

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  QByteArray bytes;
};

// Reads the whole property and deletes it in the same request. The deletion matters: in an
// incremental transfer it tells the owner to write the next piece. The length is counted in 4-byte
// units, hence UINT32_MAX / 4.
Property takeProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  auto r = owned(xcb_get_property_reply(
      c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
      nullptr));
  if (!r) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
  return {r->type, QByteArray(data, xcb_get_property_value_length(r.get()))};
}

// The manager's side of the save, on its own connection and window.
class Saver {
 public:
  Saver(xcb_connection_t* c, xcb_window_t window, xcb_timestamp_t time)
      : c_(c), window_(window), time_(time) {}

  // The data of `type` on the clipboard, or nullopt when any step fails.
  std::optional<QByteArray> copy(const QString& type) {
    const xcb_atom_t wanted = atom(c_, type.toUtf8().constData());
    const xcb_atom_t targets = atom(c_, "TARGETS");
    const auto offered = convert(targets, atom(c_, "_TEST_TARGETS"));
    if (!offered) return std::nullopt;
    // Atoms arrive as 32-bit values, so 12 bytes make a list of three targets.
    const auto* list = reinterpret_cast<const xcb_atom_t*>(offered->bytes.constData());
    if (std::find(list, list + offered->bytes.size() / 4, wanted) ==
        list + offered->bytes.size() / 4) {
      return std::nullopt;
    }
    const xcb_atom_t pairs = atom(c_, "_TEST_MULTIPLE");
    const xcb_atom_t into = atom(c_, "_TEST_DATA");
    // MULTIPLE takes its work list from a property on our window: pairs of a target and the
    // property to put it in. Here it is one pair, so two atoms of 4 bytes.
    const xcb_atom_t request[] = {wanted, into};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, pairs, atom(c_, "ATOM_PAIR"), 32, 2,
                        request);
    const auto answered = convert(atom(c_, "MULTIPLE"), pairs);
    // The owner writes the pair list back, 8 bytes for one pair, and replaces the property atom of
    // a conversion it could not do. The data is there only if the second atom is still `into`.
    if (!answered || answered->bytes.size() != 8) return std::nullopt;
    if (reinterpret_cast<const xcb_atom_t*>(answered->bytes.constData())[1] != into) {
      return std::nullopt;
    }
    const Property data = takeProperty(c_, window_, into);
    // A value of type INCR is just an announcement. Reading it above has already deleted it, which
    // starts the pieces that incremental() collects.
    if (data.type != atom(c_, "INCR")) return data.bytes;
    return incremental(into);
  }

 private:
  // Asks the clipboard's owner for `target` into `property` of our window.
  std::optional<Property> convert(xcb_atom_t target, xcb_atom_t property) {
    // time_ is the timestamp of the save request being served, so all conversions of one save
    // carry the same time.
    xcb_convert_selection(c_, window_, atom(c_, "CLIPBOARD"), target, property, time_);
    // The wait below only reads events, so the request has to be pushed out first.
    xcb_flush(c_);
    // The top bit of response_type marks events that a client sent with SendEvent, as selection
    // owners do: SelectionNotify is 31 but arrives as 159, and 159 & 0x7F is 31 again.
    const auto event = waitFor(
        [&](xcb_generic_event_t* e) { return (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY; });
    if (!event) return std::nullopt;
    const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
    if (notify->property == XCB_NONE) return std::nullopt;
    return takeProperty(c_, window_, property);
  }

  // Appends pieces until a zero-length one ends the transfer. Only new values count, because our
  // own deletions also raise PropertyNotify events for the same property.
  std::optional<QByteArray> incremental(xcb_atom_t property) {
    QByteArray bytes;
    for (;;) {
      const auto event = waitFor([&](xcb_generic_event_t* e) {
        const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && change->atom == property &&
               change->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!event) return std::nullopt;
      const Property piece = takeProperty(c_, window_, property);
      if (piece.bytes.isEmpty()) return bytes;
      bytes += piece.bytes;
    }
  }

  // Returns the first event that `match` accepts and discards those before it. That also drops the
  // PropertyNotify of an INCR announcement while convert() waits for its SelectionNotify, so
  // incremental() does not take it for a piece. The time limit applies to each wait, not to the
  // whole copy; null means timeout or a broken connection.
  std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> waitFor(
      const std::function<bool(xcb_generic_event_t*)>& match) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < scaledMs(10000) && !xcb_connection_has_error(c_)) {
      // The queue is emptied before polling the socket: xcb may have queued events while it read a
      // reply, and poll() would not report those.
      while (auto event = owned(xcb_poll_for_event(c_))) {
        if (match(event.get())) return event;
      }
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&p, 1, 100);
    }
    return owned<xcb_generic_event_t>(nullptr);
  }

  xcb_connection_t* c_;
  xcb_window_t window_;
  xcb_timestamp_t time_;
};

}  // namespace

// Waits until run() owns the manager selection or the time is up. A failure does not throw, so
// callers check running().
ClipboardManager::ClipboardManager(const QString& display, const QString& type) {
  thread_ = std::thread([this, display, type] { run(display, type); });
  QElapsedTimer clock;
  clock.start();
  while (!running_ && clock.elapsed() < scaledMs(5000)) QThread::msleep(10);
}

ClipboardManager::~ClipboardManager() {
  stop_ = true;
  // stop_ is seen between requests only; a copy under way runs to its end or its time limits
  // before the join returns.
  thread_.join();
}

std::optional<QByteArray> ClipboardManager::waitForSaved(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so a save that finished before this call is returned
  // at once.
  savedChanged_.wait_for(lock, std::chrono::milliseconds(scaledMs(timeoutMs)),
                         [this] { return saved_.has_value(); });
  return saved_;
}

void ClipboardManager::run(const QString& display, const QString& type) {
  xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  // Saver::incremental() depends on this mask: without it the window would get no PropertyNotify
  // for new pieces.
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER");
  xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
  // Setting a selection owner has no reply, so asking for the owner afterwards is how success is
  // known.
  auto owner =
      owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
  running_ = owner && owner->owner == window;

  const xcb_atom_t saveTargets = atom(c, "SAVE_TARGETS");
  while (running_ && !stop_ && !xcb_connection_has_error(c)) {
    auto event = owned(xcb_poll_for_event(c));
    if (!event) {
      // Wakes at least every 50 ms so that stop_ is noticed without any X traffic.
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
    const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
    if (request.selection != manager || request.target != saveTargets) continue;

    const std::optional<QByteArray> data = Saver(c, window, request.time).copy(type);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = manager;
    notify.target = saveTargets;
    // A property of None tells the requestor that the save failed.
    notify.property = data ? request.property : xcb_atom_t(XCB_NONE);
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
    if (data) {
      std::lock_guard lock(mutex_);
      // The first save stays; later ones are confirmed to their requestor but do not replace it.
      if (!saved_) saved_ = *data;
      savedChanged_.notify_all();
    }
  }
  xcb_disconnect(c);
}

long clipboardOwnerPid(const QString& display) {
  xcb_connection_t* c = xcb_connect(display.toUtf8().constData(), nullptr);
  long pid = 0;
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t owner = clipboardOwner(c);
    if (owner != XCB_NONE) {
      // Reads one 4-byte unit and, with delete set to 0, leaves the owner's property in place. A
      // property of another type yields no value bytes, so pid stays 0.
      auto r = owned(xcb_get_property_reply(
          c, xcb_get_property(c, 0, owner, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
          nullptr));
      if (r && xcb_get_property_value_length(r.get()) == 4) {
        pid = *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
      }
    }
  }
  xcb_disconnect(c);
  return pid;
}

ClipboardTaker::ClipboardTaker(const QString& display)
    : connection_(xcb_connect(display.toUtf8().constData(), nullptr)) {
  xcb_connection_t* c = connection_;
  if (xcb_connection_has_error(c)) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, window, atom(c, "CLIPBOARD"), XCB_CURRENT_TIME);
  // The query is a round trip, so it also sends the buffered requests and sees their effect.
  taken_ = clipboardOwner(c) == window;
}

ClipboardTaker::~ClipboardTaker() { xcb_disconnect(connection_); }

// Blocks until the conversion is answered or the connection breaks, so the clipboard's owner must
// be able to serve it from another thread or process meanwhile.
AbandonedPaste::AbandonedPaste(const QString& display, const QString& type)
    : connection_(xcb_connect(display.toUtf8().constData(), nullptr)) {
  xcb_connection_t* c = connection_;
  if (xcb_connection_has_error(c)) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  const xcb_atom_t into = atom(c, "_TEST_ABANDONED");
  xcb_convert_selection(c, window, atom(c, "CLIPBOARD"), atom(c, type.toUtf8().constData()), into,
                        XCB_CURRENT_TIME);
  xcb_flush(c);
  // The answer comes as a SelectionNotify; the announcement stays unread, so
  // the owner waits for a deletion that never comes.
  while (auto event = owned(xcb_wait_for_event(c))) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
    // Peeks at the type with delete set to 0; deleting the announcement here would ask the owner
    // for the first piece.
    auto r = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
    started_ = notify->property == into && r && r->type == atom(c, "INCR");
    return;
  }
}

AbandonedPaste::~AbandonedPaste() { xcb_disconnect(connection_); }

bool waitForProcessEnd(long pid, int timeoutMs) {
  const auto ended = [pid] {
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may itself contain one, so the last ')' counts:
    // in "42 (a) b) Z 1" the state is the character two places after it, Z for a zombie.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
  };
  QElapsedTimer clock;
  clock.start();
  while (!ended()) {
    if (clock.elapsed() > scaledMs(timeoutMs)) return false;
    QThread::msleep(20);
  }
  return true;
}

}  // namespace testsupport
