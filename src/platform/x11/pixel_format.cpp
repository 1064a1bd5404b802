/*
 * Works out how a screen lays its pixels out in memory, from the connection's setup data alone and
 * so without a round trip. readScreenFormat gathers depth, bits per pixel, padding and root
 * visual, and formatFor looks for the QImage format with the same layout, so that pixels need no
 * conversion. Format_Invalid means that none matches.
 */
#include "platform/x11/detail/pixel_format.h"

namespace platform::x11 {
namespace {

QImage::Format formatFor(int depth, int bpp, const xcb_visualtype_t& visual, bool hostOrder) {
  const uint32_t r = visual.red_mask, g = visual.green_mask, b = visual.blue_mask;
  // Tested before the byte order, which means nothing for pixels of a single byte.
  if (bpp == 8) return QImage::Format_Indexed8;
  if (!hostOrder) return QImage::Format_Invalid;
  if (bpp == 32 && (depth == 24 || depth == 32)) {
    if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return QImage::Format_RGB32;
    // RGBX8888 is defined by its bytes in memory, red first. A red mask of 0xFF puts red in the
    // first byte only on a little-endian machine.
    if (r == 0xFF && g == 0xFF00 && b == 0xFF0000 && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
      return QImage::Format_RGBX8888;
  }
  if (bpp == 32 && depth == 30) {
    if (r == 0x3FF00000 && g == 0xFFC00 && b == 0x3FF) return QImage::Format_RGB30;
    if (r == 0x3FF && g == 0xFFC00 && b == 0x3FF00000) return QImage::Format_BGR30;
  }
  // With red in the top byte of the 24 bits, little-endian memory holds blue, green, red.
  if (bpp == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF &&
      QSysInfo::ByteOrder == QSysInfo::LittleEndian)
    return QImage::Format_BGR888;
  if (bpp == 16 && depth == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
    return QImage::Format_RGB16;
  if (bpp == 16 && depth == 15 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
    return QImage::Format_RGB555;
  return QImage::Format_Invalid;
}

}  // namespace

ScreenFormat readScreenFormat(const xcb_setup_t* setup, const xcb_screen_t& screen) {
  ScreenFormat format;
  format.root = screen.root;
  format.defaultColormap = screen.default_colormap;
  format.depth = screen.root_depth;
  format.knownWidth = screen.width_in_pixels;
  format.knownHeight = screen.height_in_pixels;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    // Depth counts the bits that carry colour, not the storage: pixels of depth 24 often take 32
    // bits.
    if (f.data->depth == format.depth) {
      format.bitsPerPixel = f.data->bits_per_pixel;
      format.scanlinePad = f.data->scanline_pad;
    }
  }
  const bool hostOrder = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) ==
                         (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen.root_visual) continue;
      format.visualClass = v.data->_class;
      format.colormapEntries = v.data->colormap_entries;
      // Needs the depth and bits per pixel found above, so the pixmap formats must be read first.
      format.format = formatFor(format.depth, format.bitsPerPixel, *v.data, hostOrder);
    }
  }
  return format;
}

}  // namespace platform::x11
