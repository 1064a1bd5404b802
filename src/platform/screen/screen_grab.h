#pragma once
// Reading pixels off the screen. A grab names a source surface (a window's
// client area, or the whole window with its frame), makes a bitmap of the
// display's own pixel format, copies the area into it with one block transfer
// and hands the bitmap to a picture, which then owns it. The surfaces come from
// the active screen source (screen_source.h).
//
// Every call raises a RuntimeError when the display cannot be read.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/picture.h"

namespace platform {

using WindowHandle = uint32_t;  // a window of the display server; 0 is none

// The desktop window, whose whole surface is the screen (on X11 the root
// window of the primary screen). 0 when the program runs on no display that
// can be read.
WindowHandle GetDesktopWindow();

// Where a transfer reads from: a window's surface, placed on its screen.
class GrabSource {
 public:
  struct Impl;  // the screen source's side, in grab_surface.h
  explicit GrabSource(std::shared_ptr<const Impl> impl);
  ~GrabSource();
  GrabSource(const GrabSource&);
  GrabSource& operator=(const GrabSource&);
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

// The window's client area; (0, 0) is its top-left pixel inside any frame.
GrabSource ClientAreaSurface(WindowHandle window);
// The whole window: the window manager's frame around it where there is one,
// else the window with its border. For a root window, the whole screen.
GrabSource WholeWindowSurface(WindowHandle window);

// Pixels in the source display's own format, off the screen. Move-only; the
// pixels go to the picture made from it.
class ScreenBitmap {
 public:
  struct Impl;  // the screen source's side, in grab_surface.h
  ScreenBitmap();
  explicit ScreenBitmap(std::unique_ptr<Impl> impl);
  ~ScreenBitmap();
  ScreenBitmap(ScreenBitmap&&) noexcept;
  ScreenBitmap& operator=(ScreenBitmap&&) noexcept;
  int Width() const;
  int Height() const;
  Impl* impl() const { return impl_.get(); }
  std::unique_ptr<Impl> release();

 private:
  std::unique_ptr<Impl> impl_;
};

// A bitmap of width x height pixels in the format of the source's display.
// A negative size raises 5; a zero size gives a bitmap without pixels.
ScreenBitmap CreateCompatibleBitmap(const GrabSource& source, int32_t width, int32_t height);

// True when the source's display shows its pixels through a changeable colour
// map (8-bit PseudoColor), and how many entries that map has.
bool IsPaletteDevice(const GrabSource& source);
int PaletteSize(const GrabSource& source);
// The display's colour map now, as 0xRRGGBB entries 0 .. PaletteSize() - 1.
std::vector<uint32_t> GetSystemPaletteEntries(const GrabSource& source);
// The bitmap's pixels are to be shown with these colours (an 8-bit bitmap
// without a palette takes the display's colour map at the transfer).
void SelectPalette(ScreenBitmap& bitmap, const std::vector<uint32_t>& palette);

// One block transfer: the bitmap's size from (sourceX, sourceY) of the source.
// Parts of the area outside the source's screen come out black.
void BitBlt(ScreenBitmap& destination, const GrabSource& source, int32_t sourceX, int32_t sourceY);

// A picture that owns the bitmap's pixels and carries the palette (empty for
// none). A bitmap without pixels gives the empty picture.
Picture PictureFromBitmap(ScreenBitmap bitmap, std::vector<uint32_t> palette);

}  // namespace platform
