#pragma once
// Platform-internal: how a screen's root visual lays out its pixels, read once
// from the server's setup.

#include <xcb/xcb.h>

#include <QImage>

namespace platform::x11 {

// Pixel layout of a screen's root visual, as the server hands out ZPixmap images.
struct ScreenFormat {
  xcb_window_t root = 0;
  xcb_colormap_t defaultColormap = 0;
  int depth = 0;
  int bitsPerPixel = 0;
  int scanlinePad = 32;
  uint8_t visualClass = 0;
  int colormapEntries = 0;
  QImage::Format format = QImage::Format_Invalid;
  // The root's size as last seen; it changes only when the screen is resized.
  int knownWidth = 0, knownHeight = 0;
};

// The layout of the screen in the server's setup; Format_Invalid where the
// program cannot read its pixels.
ScreenFormat readScreenFormat(const xcb_setup_t* setup, const xcb_screen_t& screen);

}  // namespace platform::x11
