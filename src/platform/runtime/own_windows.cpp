#include "platform/runtime/own_windows.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/imaging/detail/picture_data.h"

namespace platform {

// Where a window's look varies most (its menu bar's text), one row of it, and
// where it was on the screen when the place is known.
struct OwnWindowsLook::Strips {
  struct Strip {
    QImage pixels;  // one row, RGB32
    QPoint place;
    bool placeKnown = false;
  };
  std::vector<Strip> strips;
};

namespace {

constexpr int kStripWidth = 48;
// The rows searched for the strip: the menu bar and toolbar.
constexpr int kTopRows = 80;
// Fewer changes than this between neighbouring pixels and the strip could be
// anything plain on the desktop.
constexpr int kLeastChanges = 12;

int changesIn(const QRgb* row, int from, int width) {
  int changes = 0;
  for (int x = from + 1; x < from + width; ++x) changes += row[x] != row[x - 1];
  return changes;
}

// The run of the window's top rows whose pixels change most often, when it
// changes often enough to be told from the desktop.
bool pickStrip(const QImage& window, QImage& strip, QPoint& at) {
  int best = kLeastChanges - 1;
  for (int y = 0; y < std::min(window.height(), kTopRows); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(window.constScanLine(y));
    for (int x = 0; x + kStripWidth <= window.width(); x += kStripWidth / 4) {
      const int changes = changesIn(row, x, kStripWidth);
      if (changes > best) {
        best = changes;
        at = QPoint(x, y);
      }
    }
  }
  if (best < kLeastChanges) return false;
  strip = window.copy(at.x(), at.y(), kStripWidth, 1);
  return true;
}

// Colours only: a screen's pixels may carry any alpha byte.
bool sameColour(QRgb a, QRgb b) { return ((a ^ b) & 0xFFFFFFu) == 0; }

bool stripAt(const QImage& screen, const QImage& strip, int x, int y) {
  if (x < 0 || y < 0 || x + strip.width() > screen.width() || y >= screen.height()) return false;
  const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y)) + x;
  const auto* wanted = reinterpret_cast<const QRgb*>(strip.constScanLine(0));
  for (int i = 0; i < strip.width(); ++i)
    if (!sameColour(row[i], wanted[i])) return false;
  return true;
}

bool stripAnywhere(const QImage& screen, const QImage& strip) {
  const auto* wanted = reinterpret_cast<const QRgb*>(strip.constScanLine(0));
  for (int y = 0; y < screen.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    for (int x = 0; x + strip.width() <= screen.width(); ++x)
      if (sameColour(row[x], wanted[0]) && stripAt(screen, strip, x, y)) return true;
  }
  return false;
}

}  // namespace

OwnWindowsLook OwnWindowsLook::OfShownWindows() {
  auto strips = std::make_shared<Strips>();
  // Only X11 tells a program where its windows are on the screen.
  const bool placesKnown = QGuiApplication::platformName() == QLatin1String("xcb");
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || window->isMinimized()) continue;
    // Only the rows the strip is picked from: a capture waits for this.
    const QRect top(0, 0, window->width(), std::min(window->height(), kTopRows));
    const QImage pixels = window->grab(top).toImage().convertToFormat(QImage::Format_RGB32);
    Strips::Strip strip;
    QPoint at;
    if (!pickStrip(pixels, strip.pixels, at)) continue;
    strip.placeKnown = placesKnown;
    strip.place = window->mapToGlobal(at);
    strips->strips.push_back(std::move(strip));
  }
  OwnWindowsLook look;
  look.strips_ = std::move(strips);
  return look;
}

bool OwnWindowsLook::SeenIn(const Picture& screen) const {
  if (!strips_ || strips_->strips.empty() || !screen.data()) return false;
  const QImage& shown = screen.data()->image;
  const QImage pixels =
      shown.format() == QImage::Format_RGB32 ? shown : shown.convertToFormat(QImage::Format_RGB32);
  return std::any_of(strips_->strips.begin(), strips_->strips.end(), [&](const auto& strip) {
    return strip.placeKnown ? stripAt(pixels, strip.pixels, strip.place.x(), strip.place.y())
                            : stripAnywhere(pixels, strip.pixels);
  });
}

void OwnWindowsLook::WaitForAFrame() {
  QEventLoop loop;
  QTimer::singleShot(kFrameMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace platform
