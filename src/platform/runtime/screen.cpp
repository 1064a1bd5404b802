#include "platform/runtime/screen.h"

#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/wayland/screencopy_screen_source.h"

namespace platform {
namespace {
const QScreen* primary() { return QGuiApplication::primaryScreen(); }
// A whole number, as the layout arithmetic expects: a screen's size in twips
// divided by it gives back exactly its size in pixels (at 192 DPI a twip
// ratio of 7.5 would lose every sixteenth column of a capture).
double twipsPerPixel(double dpi) {
  return dpi > 0 ? std::max(1.0, std::nearbyint(1440.0 / dpi)) : 15.0;
}
}  // namespace

double Screen::TwipsPerPixelX() {
  return primary() ? twipsPerPixel(primary()->logicalDotsPerInchX()) : 15.0;
}
double Screen::TwipsPerPixelY() {
  return primary() ? twipsPerPixel(primary()->logicalDotsPerInchY()) : 15.0;
}
int Screen::PixelWidth() { return primary() ? primary()->geometry().width() : 0; }
int Screen::PixelHeight() { return primary() ? primary()->geometry().height() : 0; }
void Screen::UseDevicePixels() {
  // The compositor's own scale, undone by the toolkit's factor: the windows
  // still render at full resolution, in device pixels. The toolkit rounds a
  // fractional scale up (2 for 1.5): the compositor's outputs tell the true
  // one. The platform screen's is the fallback, which the factor leaves
  // alone, so that calling again changes nothing.
  const auto unscale = [](QScreen* screen) {
    const QPlatformScreen* native = screen->handle();
    if (!native) return;
    double scale = native->devicePixelRatio();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
      const Desktop outputs = wayland::CompositorOutputs();
      if (const Output* output = outputs.Named(screen->name())) scale = output->scale;
    }
    QHighDpiScaling::setScreenFactor(screen, 1.0 / scale);
  };
  for (QScreen* screen : QGuiApplication::screens()) unscale(screen);
  QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, unscale);
}

double Screen::Width() { return PixelWidth() * TwipsPerPixelX(); }
double Screen::Height() { return PixelHeight() * TwipsPerPixelY(); }

}  // namespace platform
