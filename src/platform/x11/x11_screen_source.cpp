// The screen source of an X11 display: its RandR monitors as the outputs,
// read through the toolkit's own connection, so that every request the program
// made before (such as unmapping its window) has been carried out when the
// pixels are read.

#include "platform/x11/x11_screen_source.h"

#include <qpa/qplatformnativeinterface.h>
#include <xcb/randr.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cstring>

#include "platform/imaging/detail/picture_data.h"
#include "platform/screen/detail/grab_error.h"
#include "platform/x11/detail/surface.h"
#include "platform/x11/detail/window_pick.h"
#include "platform/x11/detail/xcb_util.h"
#include "platform/x11/grab_backend_test_seam.h"

namespace platform::x11 {
namespace {

QString atomName(xcb_connection_t* c, xcb_atom_t atom) {
  const Reply<xcb_get_atom_name_reply_t> name(
      xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!name) return {};
  return QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                           xcb_get_atom_name_name_length(name.get()));
}

// The root's RandR monitors (the outputs a user arranges, or those made with
// xrandr --setmonitor); the whole root as one output where RandR has none.
// X11 has no scale of its own: every output is at 1.
Desktop outputsOf(xcb_connection_t* c, xcb_window_t root) {
  Desktop desktop;
  const Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
  if (monitors) {
    for (auto m = xcb_randr_get_monitors_monitors_iterator(monitors.get()); m.rem;
         xcb_randr_monitor_info_next(&m)) {
      desktop.outputs.push_back(
          {.name = atomName(c, m.data->name),
           .place = QRect(m.data->x, m.data->y, m.data->width, m.data->height),
           .scale = 1,
           .primary = m.data->primary != 0});
    }
  }
  if (desktop.outputs.empty()) {
    const auto geometry = geometryOf(c, root);
    desktop.outputs.push_back({.name = QStringLiteral("screen"),
                               .place = QRect(0, 0, geometry->width, geometry->height),
                               .scale = 1,
                               .primary = true});
  }
  return desktop;
}

// What the root shows where no output is (the server's leftover framebuffer)
// is nobody's picture: it turns transparent black.
void blankHoles(Picture& picture, const Desktop& desktop, QPoint origin) {
  QRegion holes(0, 0, picture.Width(), picture.Height());
  for (const Output& output : desktop.outputs) holes -= output.place.translated(-origin);
  QImage image = picture.data()->image.convertToFormat(QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& hole : holes) painter.fillRect(hole, Qt::transparent);
  painter.end();
  picture = makePicture(std::move(image));
}

class X11ScreenSource final : public ScreenSource {
 public:
  // On `fixed`, else on the toolkit's connection or, without the toolkit, on
  // a connection of the run's own.
  explicit X11ScreenSource(std::shared_ptr<GrabBackend> fixed = {}) : fixed_(std::move(fixed)) {}

  QString Name() const override { return QStringLiteral("x11"); }
  Capabilities Can() const override {
    return {.singleWindows = true,
            .placeOwnWindows = true,
            .cursor = false,
            .perOutputPixels = true,
            .mayRefuseToRead = false};
  }

  Desktop Layout() override {
    const auto grabBackend = backend();
    return outputsOf(grabBackend->live(), DesktopWindow());
  }

  Picture GrabArea(const QRect& area) override {
    return surfaceAt(backend(), DesktopWindow(), 0, 0).Grab(area);
  }

  // Every monitor: the rectangle around them, read in one transfer, with
  // the holes between them made transparent black.
  Picture GrabDesktop() override {
    const auto grabBackend = backend();
    const X11Surface surface = surfaceAt(grabBackend, DesktopWindow(), 0, 0);
    const Desktop desktop = outputsOf(grabBackend->live(), surface.screen->root);
    const QRect bounds = desktop.Bounds();
    Picture picture = surface.Grab(bounds);
    if (desktop.HasHoles()) blankHoles(picture, desktop, bounds.topLeft());
    return picture;
  }

  WindowHandle DesktopWindow() override {
    if (fixed_) return rootOfScreen(fixed_->connection(), fixed_->defaultScreen());
    if (!toolkitRuns()) {
      const auto& own = ownBackend();
      return own ? rootOfScreen(own->connection(), own->defaultScreen()) : 0;
    }
    if (!toolkitConnection()) return 0;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native) return 0;
    return static_cast<WindowHandle>(
        reinterpret_cast<uintptr_t>(native->nativeResourceForIntegration("rootwindow")));
  }

  Picture GrabWindowArea(WindowHandle window, bool clientArea, const QRect& area) override {
    const auto grabBackend = backend();
    if (window == 0) grab_error::InvalidWindow();
    const X11Surface surface =
        clientArea ? surfaceAt(grabBackend, window, 0, 0) : wholeWindowSurface(grabBackend, window);
    return surface.Grab(area);
  }

  Picture GrabActiveWindow() override {
    const xcb_window_t window = ActiveWindow();
    if (window == XCB_NONE) invalidCall("No window is active");
    return grabWithFrame(window);
  }

  WindowHandle ActiveWindow() override { return activeWindow(backend()->live(), DesktopWindow()); }

  Picture GrabPickedWindow() override {
    const std::optional<xcb_window_t> picked = pickTopLevelWindow();
    if (!picked) return Picture();
    if (isRoot(backend()->live(), *picked)) return GrabDesktop();
    return grabWithFrame(*picked);
  }

  void PrepareDesktopGrab() override {
    const X11Surface surface = surfaceAt(backend(), DesktopWindow(), 0, 0);
    std::unique_ptr<X11Bitmap> bitmap =
        surface.CreateCompatibleBitmap(surface.screen->knownWidth, surface.screen->knownHeight);
    if (!bitmap->segment) return;
    // Our side first, then the server's, which writes every page once.
    std::memset(bitmap->data, 0, static_cast<size_t>(bitmap->bytes()));
    surface.BitBlt(*bitmap, 0, 0);
  }

 private:
  std::shared_ptr<GrabBackend> backend() const { return fixed_ ? fixed_ : runBackend(); }

  // The window's frame (the manager's, else its own border) and all within.
  Picture grabWithFrame(xcb_window_t window) const {
    const auto grabBackend = backend();
    xcb_connection_t* c = grabBackend->live();
    const std::optional<xcb_window_t> frame = topLevelOf(c, window);
    if (!frame) grab_error::InvalidWindow();
    const auto geometry = geometryOf(c, *frame);
    const int border = geometry->border_width;
    return surfaceAt(grabBackend, *frame, -border, -border)
        .Grab(QRect(0, 0, geometry->width + 2 * border, geometry->height + 2 * border));
  }

  // The window the user works in: the one the window manager marks active,
  // else the one with the keyboard focus; none when there is neither.
  static xcb_window_t activeWindow(xcb_connection_t* c, xcb_window_t root) {
    static constexpr char kActive[] = "_NET_ACTIVE_WINDOW";
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kActive - 1, kActive), nullptr));
    if (atom && atom->atom != XCB_ATOM_NONE) {
      const Reply<xcb_get_property_reply_t> active(xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
      if (active && xcb_get_property_value_length(active.get()) == 4) {
        const auto window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
        if (window != XCB_NONE) return window;
      }
    }
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || isRoot(c, focus->focus))
      return XCB_NONE;
    return focus->focus;
  }

  std::shared_ptr<GrabBackend> fixed_;
};

}  // namespace

std::unique_ptr<ScreenSource> makeScreenSource() { return std::make_unique<X11ScreenSource>(); }

std::unique_ptr<ScreenSource> makeScreenSource(std::shared_ptr<GrabBackend> backend) {
  if (!backend) invalidCall("No display connection");
  return std::make_unique<X11ScreenSource>(std::move(backend));
}

}  // namespace platform::x11
