#include "platform/x11/window_sync.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/runtime/form_window.h"

namespace platform {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// What the window manager says about the window: maximised, minimised.
struct ManagedState {
  bool maximised = false, minimised = false;
};

class StateReader {
 public:
  StateReader(xcb_connection_t* c, xcb_window_t window)
      : c_(c),
        window_(window),
        state_(atom(c, "_NET_WM_STATE")),
        vert_(atom(c, "_NET_WM_STATE_MAXIMIZED_VERT")),
        horz_(atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")),
        hidden_(atom(c, "_NET_WM_STATE_HIDDEN")) {}

  ManagedState read() const {
    ManagedState result;
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> property(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window_, state_, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!property) return result;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
    const int n = xcb_get_property_value_length(property.get()) / 4;
    for (int i = 0; i < n; ++i) {
      if (atoms[i] == vert_ || atoms[i] == horz_) result.maximised = true;
      if (atoms[i] == hidden_) result.minimised = true;
    }
    return result;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_;
  xcb_atom_t state_, vert_, horz_, hidden_;
};

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
  std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The child of the root that holds the window: the manager's frame, or the
// window itself when nobody reparented it.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window) {
  for (int depth = 0; depth < 16; ++depth) {
    std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) return window;
    window = tree->parent;
  }
  return window;
}

}  // namespace

void WaitUntilUnmapped(const FormWindow& window, int timeoutMs) {
  xcb_connection_t* c = connection();
  if (!c || !window.internalWinId()) return;
  const auto own = static_cast<xcb_window_t>(window.internalWinId());
  const xcb_window_t top = topLevelOf(c, own);
  QElapsedTimer clock;
  clock.start();
  while ((viewable(c, own) || viewable(c, top)) && clock.elapsed() < timeoutMs) QThread::msleep(1);
}

void RestoreNormalState(Form& form, int timeoutMs) {
  QWidget& window = form.window();
  xcb_connection_t* c = connection();
  const WindowState before = form.GetWindowState();
  form.SetWindowState(WindowState::Normal);
  if (!c || !window.isVisible() || before == WindowState::Normal) return;

  const StateReader reader(c, static_cast<xcb_window_t>(window.winId()));
  const QRect maximisedGeometry = window.geometry();
  const auto done = [&] {
    const ManagedState now = reader.read();
    if (now.maximised || now.minimised) return false;
    if (before == WindowState::Maximized && window.geometry() == maximisedGeometry) return false;
    const QWindow* handle = window.windowHandle();
    return !handle || handle->isExposed();
  };
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

}  // namespace platform
