// Whether the X server is a Wayland compositor's server for X11 programs.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QByteArray>

#include "platform/x11/detail/xcb_util.h"
#include "platform/x11/x11_screen_source.h"

namespace platform::x11 {
namespace {

bool hasExtension(xcb_connection_t* c, const QByteArray& name) {
  const Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
      c, xcb_query_extension(c, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
  return reply && reply->present;
}

// XWayland names its outputs XWAYLAND0, XWAYLAND1, ...
bool hasXWaylandOutput(xcb_connection_t* c) {
  if (!hasExtension(c, "RANDR")) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return false;
  const Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr));
  if (!resources) return false;
  const xcb_randr_output_t* outputs =
      xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  for (int i = 0; i < count; ++i) {
    const Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
    if (!output) continue;
    const QByteArray name(
        reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
        xcb_randr_get_output_info_name_length(output.get()));
    if (name.startsWith("XWAYLAND")) return true;
  }
  return false;
}

}  // namespace

// Servers from version 23.1 on announce themselves with an extension; older
// ones (Debian 12 has 22.1) only by the names of their outputs.
bool IsXWayland(xcb_connection_t* connection) {
  return connection && (hasExtension(connection, "XWAYLAND") || hasXWaylandOutput(connection));
}

bool ToolkitServerIsXWayland() { return IsXWayland(toolkitConnection()); }

}  // namespace platform::x11
