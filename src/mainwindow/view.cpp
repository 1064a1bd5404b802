// Moving the view: the wheel and a pan drag scroll it through the bars, and
// the zoom scales the canvas about a point of the picture that stays put.
#include <algorithm>
#include <array>
#include <cmath>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/screen.h"

using namespace platform;

namespace {
constexpr int kNotch = 120;  // eighths of a degree
constexpr int kShiftMask = 1;
constexpr int kCtrlMask = 2;
constexpr std::array<double, 12> kZoomSteps = {0.125, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0,
                                               1.5,   2.0,  3.0,     4.0, 6.0,     8.0};

// The step `steps` away from the zoom (a fitted zoom lies between two).
double zoomStep(double zoom, int steps) {
  constexpr double kSame = 1e-9;
  for (; steps > 0; --steps) {
    const auto* up = std::ranges::find_if(kZoomSteps, [&](double z) { return z > zoom + kSame; });
    zoom = up == kZoomSteps.end() ? kZoomSteps.back() : *up;
  }
  for (; steps < 0; ++steps) {
    const auto down = std::ranges::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                           [&](double z) { return z < zoom - kSame; });
    zoom = down == kZoomSteps.rend() ? kZoomSteps.front() : *down;
  }
  return zoom;
}

// Whole notches of the turn so far, the rest kept for the next turn.
int takeNotches(int& rest, int turn) {
  rest += turn;
  const int notches = rest / kNotch;
  rest -= notches * kNotch;
  return notches;
}

void moveBar(ScrollBar& bar, double by) {
  const int to = std::clamp(static_cast<int>(std::lround(bar.Value() + by)), bar.Min(), bar.Max());
  if (to != bar.Value()) bar.SetValue(to);
}

// The bar value that shows the canvas at `offset` pixels (left or top, so
// zero or less): the inverse of the bars' change handlers.
void showOffset(ScrollBar& bar, double offset, double twipsPerPixel) {
  if (bar.Max() <= 0) return;
  const double value = (-offset - 4) * twipsPerPixel;
  bar.SetValue(std::clamp(static_cast<int>(std::lround(value)), bar.Min(), bar.Max()));
}
}  // namespace

void frmScreenCapture::Picture1_Wheel(int across, int down, int shift, float x, float y) {
  trap(kLocPicture1Wheel, [&] {
    if (shift & kCtrlMask) {
      const int notches = takeNotches(wheelRest_.zoom, down);
      if (notches != 0) zoomTo(zoomStep(Zoom(), -notches), x, y);
      return;
    }
    if ((shift & kShiftMask) && across == 0) std::swap(across, down);
    moveBar(HScroll1, takeNotches(wheelRest_.across, across) * HScroll1.SmallChange());
    moveBar(VScroll1, takeNotches(wheelRest_.down, down) * VScroll1.SmallChange());
  });
}

// The picture follows the pointer.
void frmScreenCapture::Picture2_Pan(int dx, int dy) {
  trap(kLocPicture2Pan, [&] {
    moveBar(HScroll1, -dx * Screen::TwipsPerPixelX());
    moveBar(VScroll1, -dy * Screen::TwipsPerPixelY());
  });
}

void frmScreenCapture::ZoomIn() { zoomTo(zoomStep(Zoom(), 1)); }
void frmScreenCapture::ZoomOut() { zoomTo(zoomStep(Zoom(), -1)); }
void frmScreenCapture::ActualSize() { zoomTo(1); }

// Fitted once, the bars go and the view grows: the second fit takes that in.
void frmScreenCapture::FitToWindow() {
  const Picture picture = Picture2.GetPicture();
  if (picture.Handle() == 0 || picture.Width() <= 0 || picture.Height() <= 0) return;
  for (int pass = 0; pass < 2; ++pass) {
    const double fit = std::min(Picture1.ScaleWidth() / double(picture.Width()),
                                Picture1.ScaleHeight() / double(picture.Height()));
    zoomTo(std::clamp(fit, kZoomSteps.front(), kZoomSteps.back()));
  }
}

void frmScreenCapture::zoomTo(double zoom) {
  zoomTo(zoom, Picture1.ScaleWidth() / 2.0, Picture1.ScaleHeight() / 2.0);
}

void frmScreenCapture::zoomTo(double zoom, double viewportX, double viewportY) {
  trap(kLocZoom, [&] {
    const double before = Zoom();
    if (zoom == before) return;
    const double pictureX = (viewportX - Picture2.Left()) / before;
    const double pictureY = (viewportY - Picture2.Top()) / before;
    Picture2.SetZoom(zoom);
    ArrangeControls();
    SetupScrollBars();
    scrollCanvasTo(viewportX - pictureX * zoom, viewportY - pictureY * zoom);
  });
}

void frmScreenCapture::scrollCanvasTo(double left, double top) {
  showOffset(HScroll1, left, Screen::TwipsPerPixelX());
  showOffset(VScroll1, top, Screen::TwipsPerPixelY());
}
