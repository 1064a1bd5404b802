#pragma once
// Known content on a real X server: plain windows of known colours and a
// noisy screen, made on a connection of the test's own.

#include <xcb/xcb.h>

#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/imaging/picture.h"

namespace testsupport {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// An xcb reply, freed when it goes.
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

// The picture's pixel as 0xRRGGBB.
uint32_t rgbAt(const platform::Picture& picture, int x, int y);
const QImage& imageOf(const platform::Picture& picture);

class XConnection;
// The default screen's pixels as the server has them now (24-bit screens).
QImage screenImage(const XConnection& connection);

// A connection of the test's own; `display` empty for $DISPLAY.
class XConnection {
 public:
  explicit XConnection(const QString& display = {});
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  xcb_connection_t* get() const { return connection_; }
  int defaultScreen() const { return defaultScreen_; }
  xcb_screen_t* screen(int number) const;
  // Waits until the server has handled every request sent so far.
  void sync() const;
  // A pixel value showing the colour on that screen (allocated where the
  // screen has a colour map to allocate in).
  uint32_t pixelFor(int screenNumber, uint32_t rgb) const;

 private:
  xcb_connection_t* connection_;
  int defaultScreen_ = 0;
};

// A mapped window of one colour. Override-redirect unless `managed`, so that
// a window manager leaves it where it is.
class ColourWindow {
 public:
  struct Design {
    int x = 0, y = 0, width = 100, height = 100;
    uint32_t rgb = 0xFF0000;
    int screen = -1;  // the connection's default screen
    bool managed = false;
    int border = 0;
    uint32_t borderRgb = 0x000000;
  };
  ColourWindow(const XConnection& connection, const Design& design);
  ~ColourWindow();
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;
  xcb_window_t id() const { return window_; }
  void raise() const;
  void setBackground(uint32_t rgb) const;  // repaints it

 private:
  const XConnection& connection_;
  xcb_window_t window_;
  int screen_;
};

// A noisy, photo-like pattern covering a whole screen: a pixmap that the
// server paints as the window's background.
class NoiseWindow {
 public:
  NoiseWindow(const XConnection& connection, int width, int height, uint32_t seed = 1);
  ~NoiseWindow();
  NoiseWindow(const NoiseWindow&) = delete;
  NoiseWindow& operator=(const NoiseWindow&) = delete;
  xcb_window_t id() const { return window_; }

 private:
  const XConnection& connection_;
  xcb_window_t window_;
  xcb_pixmap_t pixmap_;
};

// A window showing a picture of the test's own, override-redirect at a place
// on the default screen (24-bit screens).
class PictureWindow {
 public:
  PictureWindow(const XConnection& connection, const QImage& picture, int left, int top);
  ~PictureWindow();
  PictureWindow(const PictureWindow&) = delete;
  PictureWindow& operator=(const PictureWindow&) = delete;

 private:
  const XConnection& connection_;
  xcb_window_t window_;
  xcb_pixmap_t pixmap_;
};

}  // namespace testsupport
