/*
 * Tries the X server the toolkit is about to use and turns whatever would stop it into one line of
 * text. The constructor does all the work: it decides whether X11 applies at all, connects to
 * DISPLAY, and goes from the default screen to its root visual and that visual's class. The first
 * obstacle sets problem_ and ends the check.
 */
#include "platform/x11/display_check.h"

#include <xcb/xcb.h>

#include <QByteArray>

namespace platform::x11 {
namespace {

// The toolkit takes X11 unless told otherwise or started in a Wayland session.
bool startsOnX11() {
  // A QT_QPA_PLATFORM that is set decides alone: "xcb" starts on X11 and "offscreen" does not,
  // whatever WAYLAND_DISPLAY says.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) return platform.startsWith("xcb");
  return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The result points into the connection's setup data, so it is valid only while the connection is
// open.
const xcb_visualtype_t* visualOf(const xcb_screen_t& screen, xcb_visualid_t id) {
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == id) return visuals.data;
    }
  }
  return nullptr;
}

const xcb_screen_t* screenNumber(xcb_connection_t* c, int number) {
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; screens.rem && i < number; ++i) xcb_screen_next(&screens);
  return screens.rem ? screens.data : nullptr;
}

}  // namespace

DisplayCheck::DisplayCheck() {
  if (!startsOnX11()) return;
  const QByteArray address = qgetenv("DISPLAY");
  if (address.isEmpty()) {
    problem_ = QStringLiteral("No display: DISPLAY is not set, so there is no screen to work on.");
    return;
  }
  const QString quoted = QLatin1Char('"') + QString::fromLocal8Bit(address) + QLatin1Char('"');
  int defaultScreen = 0;
  connection_ = xcb_connect(address.constData(), &defaultScreen);
  // xcb_connect returns an object even on failure, and that object must be disconnected too; the
  // destructor does it.
  if (xcb_connection_has_error(connection_)) {
    problem_ = QStringLiteral("No display at %1: no X server answers there.").arg(quoted);
    return;
  }
  const xcb_screen_t* screen = screenNumber(connection_, defaultScreen);
  const xcb_visualtype_t* visual = screen ? visualOf(*screen, screen->root_visual) : nullptr;
  if (visual && visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
      visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
    problem_ = QStringLiteral(
                   "The default screen of display %1 is a palette screen (%2 bits a pixel), which "
                   "Qt cannot paint on: start the program on a true-colour screen, from which the "
                   "palette screen can be captured.")
                   .arg(quoted)
                   .arg(screen->root_depth);
  }
}

DisplayCheck::~DisplayCheck() {
  if (connection_) xcb_disconnect(connection_);
}

}  // namespace platform::x11
