#pragma once
// Platform-internal: what a grab reads from and into. A surface is an area of
// a screen's root (a window is read through its place there: what the screen
// shows, like a window's device context); a bitmap holds pixels in the root
// visual's layout, in a shared-memory segment, a GetImage reply or the heap.

#include <xcb/xcb.h>

#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/x11/detail/grab_backend.h"
#include "platform/x11/detail/xcb_util.h"

namespace platform::x11 {

// Pixels in the root visual's layout, in one of the three owners below.
struct X11Bitmap {
  X11Bitmap() = default;
  X11Bitmap(const X11Bitmap&) = delete;
  X11Bitmap& operator=(const X11Bitmap&) = delete;
  ~X11Bitmap() {
    if (segment) pool->release(*segment);
  }

  // The picture that takes over the bitmap's pixels, with the palette (empty
  // for none).
  static Picture IntoPicture(std::unique_ptr<X11Bitmap> self, std::vector<uint32_t> palette);

  const ScreenFormat* screen = nullptr;
  int width = 0, height = 0;
  qsizetype bytesPerLine = 0;
  uchar* data = nullptr;
  std::optional<Segment> segment;
  std::shared_ptr<SegmentPool> pool;
  Reply<xcb_get_image_reply_t> reply;
  std::unique_ptr<uchar, FreeDeleter> heap;
  std::optional<std::vector<uint32_t>> colorTable;

  qsizetype bytes() const { return bytesPerLine * height; }
  void ensurePixels() {
    if (data) return;
    heap.reset(static_cast<uchar*>(std::calloc(static_cast<size_t>(bytes()), 1)));
    if (!heap) raise(err::kOutOfMemory);
    data = heap.get();
  }
};

// A window's surface: an area of its root, read from there.
struct X11Surface {
  // A bitmap of width x height pixels in the format of the surface's display.
  std::unique_ptr<X11Bitmap> CreateCompatibleBitmap(int32_t width, int32_t height) const;
  bool IsPaletteDevice() const { return screen->visualClass == XCB_VISUAL_CLASS_PSEUDO_COLOR; }
  int PaletteSize() const { return IsPaletteDevice() ? screen->colormapEntries : 0; }
  // One block transfer: the bitmap's size from (sourceX, sourceY) of the
  // surface. Parts of the area outside the screen come out black.
  void BitBlt(X11Bitmap& bitmap, int32_t sourceX, int32_t sourceY) const;
  // The area of the surface as a picture, with the display's colour map on a
  // 256-colour palette display.
  Picture Grab(const QRect& area) const;

  std::vector<uint32_t> colormapEntries(int count) const;
  bool transfer(X11Bitmap& bitmap, int64_t x, int64_t y) const;

  std::shared_ptr<GrabBackend> backend;
  ScreenFormat* screen = nullptr;
  int64_t originX = 0, originY = 0;  // the surface's (0, 0) on the root
};

Reply<xcb_get_geometry_reply_t> geometryOf(xcb_connection_t* c, xcb_window_t window);
// The surface of `window` whose top-left is its pixel (dx, dy), on its root.
X11Surface surfaceAt(const std::shared_ptr<GrabBackend>& backend, xcb_window_t window, int dx,
                     int dy);
// The whole window: the manager's frame (the window's ancestor that is a child
// of the root) with its border.
X11Surface wholeWindowSurface(const std::shared_ptr<GrabBackend>& backend, xcb_window_t window);
// Asks the server for the root's size now.
void refreshRootSize(xcb_connection_t* c, ScreenFormat& screen);

}  // namespace platform::x11
