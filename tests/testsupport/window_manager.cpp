/*
 * Runs openbox and holds the constructor back until windows will really be framed. It waits first
 * for the manager's selection to have an owner, then for a probe window to gain a frame and lose
 * it again; both stages ask over the object's own X connection, and each has its own time limit. A
 * failed first stage skips the second and leaves ready() false.
 */
#include "testsupport/window_manager.h"

#include <QElapsedTimer>
#include <QThread>
#include <string>

#include "testsupport/waits.h"

namespace testsupport {
namespace {

constexpr int kStartTimeoutMs = 10000;

// Polls until done() or the deadline of `clock`; returns done().
bool poll(const QElapsedTimer& clock, const std::function<bool()>& done) {
  while (!done()) {
    if (clock.elapsed() > scaledMs(kStartTimeoutMs)) return false;
    QThread::msleep(10);
  }
  return true;
}

}  // namespace

WindowManager::WindowManager(const QString& display)
    : connection_(std::make_unique<XConnection>(display)) {
  process_ = std::make_unique<ChildProcess>(QStringLiteral("openbox"),
                                            QStringList{QStringLiteral("--sm-disable")},
                                            ChildProcess::Options{.display = display});
  ready_ = waitForSelectionOwner() && waitUntilItFramesAProbe();
}

WindowManager::~WindowManager() {
  // Ends the manager while connection_ is still open; the members would otherwise go only after
  // this body.
  process_.reset();
  pumpEvents(100);  // this process's windows take the manager's leaving in
}

bool WindowManager::waitForSelectionOwner() const {
  xcb_connection_t* c = connection_->get();
  // Screen 0 gives WM_S0. The 0 passed to the intern call creates the atom when it does not exist
  // yet, so polling can begin before the manager has used the name.
  const std::string name = "WM_S" + std::to_string(connection_->defaultScreen());
  const XReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  if (!atom) return false;
  QElapsedTimer clock;
  clock.start();
  return poll(clock, [&] {
    const XReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
  });
}

// The selection comes before the manager has finished starting, and a window
// mapped in between is never framed: ready once it frames a probe window
// mapped afterwards, and has taken that frame down again.
bool WindowManager::waitUntilItFramesAProbe() const {
  const XConnection& connection = *connection_;
  xcb_connection_t* c = connection.get();
  xcb_screen_t* s = connection.screen(-1);
  const xcb_window_t probe = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, s->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
  xcb_window_t frame = XCB_NONE;
  const auto framed = [&] {
    const XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr));
    // Kept for the last step, which needs the frame's id after the probe is gone.
    if (tree) frame = tree->parent;
    return tree && tree->parent != s->root;
  };
  QElapsedTimer clock;
  clock.start();
  bool isFramed = false;
  // Each round maps the probe afresh, then looks up to 25 times, 20 ms apart: about half a second
  // before a map that came too early is repeated.
  while (!isFramed && clock.elapsed() < scaledMs(kStartTimeoutMs)) {
    xcb_unmap_window(c, probe);
    xcb_map_window(c, probe);
    connection.sync();
    for (int i = 0; i < 25 && !(isFramed = framed()); ++i) QThread::msleep(20);
  }
  xcb_destroy_window(c, probe);
  connection.sync();
  return isFramed && poll(clock, [&] {
           // No geometry means the server no longer knows the frame, so the manager has taken it
           // down.
           const XReply<xcb_get_geometry_reply_t> geometry(
               xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
           return geometry == nullptr;
         });
}

}  // namespace testsupport
