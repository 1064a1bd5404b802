/*
 * Tells the primary display's size in pixels and in twips; without a primary screen the sizes are
 * 0 and the ratio is 15, that of 96 DPI.
 */
#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {
namespace {
const QScreen* primary() { return QGuiApplication::primaryScreen(); }
// Not rounded: 192 DPI gives 7.5, which makes 1920 pixels 14400 twips.
double twipsPerPixel(double dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }
}  // namespace

double Screen::TwipsPerPixelX() {
  return primary() ? twipsPerPixel(primary()->logicalDotsPerInchX()) : 15.0;
}
double Screen::TwipsPerPixelY() {
  return primary() ? twipsPerPixel(primary()->logicalDotsPerInchY()) : 15.0;
}
int Screen::PixelWidth() { return primary() ? primary()->geometry().width() : 0; }
int Screen::PixelHeight() { return primary() ? primary()->geometry().height() : 0; }
double Screen::Width() { return PixelWidth() * TwipsPerPixelX(); }
double Screen::Height() { return PixelHeight() * TwipsPerPixelY(); }

}  // namespace platform
