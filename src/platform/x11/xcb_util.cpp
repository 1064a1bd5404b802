/*
 * Reaches the toolkit's X connection, which exists only while a GUI application runs on X11, and
 * finds a window's top-level ancestor.
 */
#include "platform/x11/detail/xcb_util.h"

#include <QGuiApplication>

namespace platform::x11 {

bool toolkitRuns() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

xcb_connection_t* toolkitConnection() {
  if (!toolkitRuns()) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Climbs one parent per round trip until the parent is the root. A failed query gives nullopt; the
// root itself is returned unchanged.
std::optional<xcb_window_t> topLevelOf(xcb_connection_t* c, xcb_window_t window) {
  for (;;) {
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return std::nullopt;
    if (tree->parent == XCB_WINDOW_NONE || window == tree->root || tree->parent == tree->root)
      return window;
    window = tree->parent;
  }
}

}  // namespace platform::x11
