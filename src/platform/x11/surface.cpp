/*
 * Reads areas of the screen into bitmaps and makes pictures of them. surfaceAt turns a window into
 * a root and an origin on it; Grab then creates a bitmap, fills it through BitBlt and hands it to
 * IntoPicture. Pixels are read from the root, so whatever covers a window is in its picture too,
 * and parts beyond the root come out black. The ScreenFormat belongs to the backend, so a root
 * size refreshed by one grab serves the next. In the end the image owns the bitmap, and with it
 * the segment or server reply that holds the pixels.
 */
#include "platform/x11/detail/surface.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/imaging/detail/picture_data.h"
#include "platform/screen/detail/grab_error.h"

namespace platform::x11 {
namespace {

constexpr qsizetype kMaxBitmapBytes = qsizetype{1} << 30;

// Which colour map the display shows now: the installed one, else the default.
xcb_colormap_t shownColormap(xcb_connection_t* c, const ScreenFormat& screen) {
  Reply<xcb_list_installed_colormaps_reply_t> installed(
      xcb_list_installed_colormaps_reply(c, xcb_list_installed_colormaps(c, screen.root), nullptr));
  if (installed && xcb_list_installed_colormaps_cmaps_length(installed.get()) > 0)
    return xcb_list_installed_colormaps_cmaps(installed.get())[0];
  return screen.defaultColormap;
}

// Rows of `rows` x `rowBytes` at `from` (stride `fromStride`) moved to (x, y) of
// the bitmap, the rest of which turns black. Works in place from the last row
// up, since every row's target lies at or after its source.
void placeRows(X11Bitmap& bitmap, const uchar* from, qsizetype fromStride, int x, int y, int rows,
               qsizetype rowBytes) {
  // Exact, because CreateCompatibleBitmap refuses formats whose pixels are not whole bytes.
  const qsizetype bytesPerPixel = bitmap.screen->bitsPerPixel / 8;
  // Take a bitmap 100 pixels wide at 4 bytes, with 20 columns and 2 rows missing at the left and
  // top. Source rows are 320 bytes apart, and row 0 moves to byte 2 * 400 + 80 = 880, where source
  // rows 2 and 3 lie. Going upwards, those have already been moved.
  for (int row = rows - 1; row >= 0; --row) {
    uchar* target = bitmap.data + (y + row) * bitmap.bytesPerLine + x * bytesPerPixel;
    // A row can overlap its own target, for instance when it moves right by one pixel, so memcpy
    // would not do.
    std::memmove(target, from + row * fromStride, static_cast<size_t>(rowBytes));
  }
  // The margins are cleared only after all rows have moved, since they may have held source rows
  // until then.
  for (int row = 0; row < bitmap.height; ++row) {
    uchar* line = bitmap.data + row * bitmap.bytesPerLine;
    if (row < y || row >= y + rows) {
      std::memset(line, 0, static_cast<size_t>(bitmap.bytesPerLine));
      continue;
    }
    std::memset(line, 0, static_cast<size_t>(x * bytesPerPixel));
    const qsizetype end = x * bytesPerPixel + rowBytes;
    std::memset(line + end, 0, static_cast<size_t>(bitmap.bytesPerLine - end));
  }
}

// Called by QImage with the pointer that IntoPicture released, so this is the one place that
// deletes the bitmap of a finished picture.
void releasePixels(void* info) { std::unique_ptr<X11Bitmap> owned(static_cast<X11Bitmap*>(info)); }

}  // namespace

Reply<xcb_get_geometry_reply_t> geometryOf(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) grab_error::InvalidWindow();
  return geometry;
}

// A root needs no question to the server, which keeps a screen grab to the
// one round trip of its transfer.
X11Surface surfaceAt(const std::shared_ptr<GrabBackend>& backend, xcb_window_t window, int dx,
                     int dy) {
  xcb_connection_t* c = backend->live();
  X11Surface surface;
  X11Surface* impl = &surface;
  impl->backend = backend;
  if (isRoot(c, window)) {
    impl->screen = &backend->screenOf(window);
  } else {
    const auto geometry = geometryOf(c, window);
    impl->screen = &backend->screenOf(geometry->root);
    // Gives the root position of the window's inner corner, inside its border. The offsets are
    // added to it below: a window at 300 with dx = -5 starts at 295.
    Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr));
    if (!place) grab_error::InvalidWindow();
    impl->originX = place->dst_x;
    impl->originY = place->dst_y;
  }
  impl->originX += dx;
  impl->originY += dy;
  return surface;
}

X11Surface wholeWindowSurface(const std::shared_ptr<GrabBackend>& backend, xcb_window_t window) {
  xcb_connection_t* c = backend->live();
  if (isRoot(c, window)) return surfaceAt(backend, window, 0, 0);
  const std::optional<xcb_window_t> frame = topLevelOf(c, window);
  if (!frame) grab_error::InvalidWindow();
  // X counts a window's coordinates from inside its border. A frame whose inside starts at (100,
  // 50) with a border of 2 therefore begins at (98, 48).
  const int border = geometryOf(c, *frame)->border_width;
  return surfaceAt(backend, *frame, -border, -border);
}

// Writes to the entry that all surfaces of this screen share, so they see the new size as well.
void refreshRootSize(xcb_connection_t* c, ScreenFormat& screen) {
  const auto geometry = geometryOf(c, screen.root);
  screen.knownWidth = geometry->width;
  screen.knownHeight = geometry->height;
}

std::vector<uint32_t> X11Surface::colormapEntries(int count) const {
  xcb_connection_t* c = backend->live();
  std::vector<uint32_t> pixels(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) pixels[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
  Reply<xcb_query_colors_reply_t> colours(xcb_query_colors_reply(
      c,
      xcb_query_colors(c, shownColormap(c, *screen), static_cast<uint32_t>(count), pixels.data()),
      nullptr));
  if (!colours) invalidCall("The display's colour map could not be read");
  const xcb_rgb_t* rgb = xcb_query_colors_colors(colours.get());
  // Entries the server did not return stay 0, which is black.
  const int n = std::min(count, xcb_query_colors_colors_length(colours.get()));
  std::vector<uint32_t> entries(static_cast<size_t>(count), 0);
  for (int i = 0; i < n; ++i) {
    // The server sends 16 bits a channel, of which the upper 8 are kept: red 0xFFFF, green 0x8000
    // and blue 0 become 0xFF8000. There is no alpha here; IntoPicture adds it.
    entries[static_cast<size_t>(i)] = static_cast<uint32_t>(
        (rgb[i].red >> 8) << 16 | (rgb[i].green >> 8) << 8 | (rgb[i].blue >> 8));
  }
  return entries;
}

std::unique_ptr<X11Bitmap> X11Surface::CreateCompatibleBitmap(int32_t width, int32_t height) const {
  if (width < 0 || height < 0) grab_error::InvalidBitmapSize();
  if (screen->format == QImage::Format_Invalid || screen->bitsPerPixel % 8 != 0)
    invalidCall("The display's pixel format is not supported");
  auto bitmap = std::make_unique<X11Bitmap>();
  bitmap->screen = screen;
  bitmap->width = width;
  bitmap->height = height;
  // At least one byte, which also keeps the divisions below from dividing by zero.
  const int64_t padBits = std::max(screen->scanlinePad, 8);
  // Rounds a row up to the server's padding: 3 pixels of 24 bits are 72 bits, which a pad of 32
  // makes 96, or 12 bytes.
  const int64_t lineBits =
      (int64_t{width} * screen->bitsPerPixel + padBits - 1) / padBits * padBits;
  // The image requests carry width and height in 16 bits, so a larger size could not be asked for.
  // The byte limit stops sizes that pass this test: 20000 x 20000 at 32 bits would need 1.6 GB.
  // The sum is done in 64 bits and cannot overflow.
  if (width > std::numeric_limits<uint16_t>::max() ||
      height > std::numeric_limits<uint16_t>::max() || lineBits / 8 * height > kMaxBitmapBytes)
    raise(err::kOutOfMemory);
  bitmap->bytesPerLine = static_cast<qsizetype>(lineBits / 8);
  if (bitmap->bytes() == 0) return bitmap;

  // Without a segment the bitmap leaves here with no pixels; transfer either adopts the reply's
  // buffer or calls ensurePixels.
  if (backend->shm()) {
    bitmap->segment = backend->pool()->acquire(static_cast<size_t>(bitmap->bytes()));
    if (bitmap->segment) {
      bitmap->pool = backend->pool();
      bitmap->data = static_cast<uchar*>(bitmap->segment->address);
    } else {
      backend->dropShm();  // the server shares no memory with us: GetImage from now on
    }
  }
  return bitmap;
}

// The transfer of an area clipped to the root's known size. False when the
// server refused it, as it does when the root has shrunk meanwhile.
bool X11Surface::transfer(X11Bitmap& bitmap, int64_t x, int64_t y) const {
  xcb_connection_t* c = backend->live();
  // On a root 1920 wide, x = -20 and a width of 100 give left 0, right 80 and atX 20: 80 columns
  // are read and placed after 20 black ones.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(x + bitmap.width, screen->knownWidth);
  const int64_t bottom = std::min<int64_t>(y + bitmap.height, screen->knownHeight);
  // Wholly outside the root there is nothing to ask for; a black bitmap counts as success, so
  // BitBlt does not try again.
  if (right <= left || bottom <= top) {
    bitmap.ensurePixels();
    std::memset(bitmap.data, 0, static_cast<size_t>(bitmap.bytes()));
    return true;
  }
  const auto w = static_cast<uint16_t>(right - left), h = static_cast<uint16_t>(bottom - top);
  const int atX = static_cast<int>(left - x), atY = static_cast<int>(top - y);
  const bool whole = w == bitmap.width && h == bitmap.height;
  const qsizetype rowBytes = qsizetype{w} * screen->bitsPerPixel / 8;
  const qsizetype padBytes = std::max(screen->scanlinePad, 8) / 8;
  // The server pads rows for the clipped width, so this can be smaller than the bitmap's own
  // bytesPerLine.
  const qsizetype stride = (rowBytes + padBytes - 1) / padBytes * padBytes;
  xcb_generic_error_t* raw = nullptr;

  if (bitmap.segment) {
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, screen->root, static_cast<int16_t>(left), static_cast<int16_t>(top), w,
                          h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, bitmap.segment->id, 0),
        &raw));
    // xcb leaves the error to the caller to free; the owner does so on either return.
    const Reply<xcb_generic_error_t> error(raw);
    if (!reply) return false;
    // The server wrote the clipped rows packed at the start of the segment, so they are spread out
    // within it. A whole transfer already has the bitmap's row length.
    if (!whole) placeRows(bitmap, bitmap.data, stride, atX, atY, h, rowBytes);
    return true;
  }

  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(left),
                    static_cast<int16_t>(top), w, h, ~0u),
      &raw));
  const Reply<xcb_generic_error_t> error(raw);
  if (!reply) return false;
  // A shorter reply would make the row copies below read past its end.
  if (xcb_get_image_data_length(reply.get()) < stride * h) grab_error::ScreenUnreadable();
  // Only a bitmap without pixels may adopt the buffer; one filled before keeps its memory and gets
  // a copy.
  if (whole && !bitmap.data && stride == bitmap.bytesPerLine) {
    // The reply's buffer becomes the bitmap: no copy.
    bitmap.data = xcb_get_image_data(reply.get());
    // The bitmap must own the reply, since data points into it. Moving the owner leaves the buffer
    // where it is.
    bitmap.reply = std::move(reply);
    return true;
  }
  bitmap.ensurePixels();
  const uchar* pixels = xcb_get_image_data(reply.get());
  const std::vector<uchar> staging(pixels, pixels + stride * h);  // placeRows works in place
  placeRows(bitmap, staging.data(), stride, atX, atY, h, rowBytes);
  return true;
}

void X11Surface::BitBlt(X11Bitmap& bitmap, int32_t sourceX, int32_t sourceY) const {
  if (bitmap.bytes() == 0) return;
  xcb_connection_t* c = backend->live();
  // Read once per bitmap, and not at all when Grab has already supplied the table.
  if (screen->bitsPerPixel == 8 && !bitmap.colorTable) bitmap.colorTable = colormapEntries(256);

  // The area on the root. One beyond the known size may meet a grown screen.
  const int64_t x = originX + sourceX, y = originY + sourceY;
  // Only the right and bottom edges depend on the size. If the known width is 1920, an area from
  // 1900 to 2000 asks for the size again, in case the screen has grown.
  if (x + bitmap.width > screen->knownWidth || y + bitmap.height > screen->knownHeight)
    refreshRootSize(c, *screen);
  // A refusal may only mean that the root shrank, so the size is read again and the area clipped
  // anew. A second refusal is final.
  if (transfer(bitmap, x, y)) return;
  refreshRootSize(c, *screen);
  if (!transfer(bitmap, x, y)) grab_error::ScreenUnreadable();
}

Picture X11Surface::Grab(const QRect& area) const {
  if (area.width() < 0 || area.height() < 0) grab_error::InvalidBitmapSize();
  std::unique_ptr<X11Bitmap> bitmap = CreateCompatibleBitmap(area.width(), area.height());
  // A palette display's colour map goes along, taken as the pixels are.
  std::vector<uint32_t> palette;
  if (IsPaletteDevice() && PaletteSize() == 256) {
    palette = colormapEntries(256);
    // With the table set, BitBlt makes no query of its own, and the image's colours match the
    // palette handed to the picture.
    bitmap->colorTable = palette;
  }
  BitBlt(*bitmap, area.x(), area.y());
  return X11Bitmap::IntoPicture(std::move(bitmap), std::move(palette));
}

Picture X11Bitmap::IntoPicture(std::unique_ptr<X11Bitmap> owner, std::vector<uint32_t> palette) {
  X11Bitmap& self = *owner;
  if (self.bytes() == 0) return Picture();
  self.ensurePixels();  // never transferred: black, like a new bitmap
  const QImage::Format format = self.screen->format;
  // A palette given by the caller wins over the table that BitBlt stored.
  const std::vector<uint32_t> colours =
      palette.empty() && self.colorTable ? *self.colorTable : palette;

  // From here the image owns the pixels; they go back when its last copy goes.
  QImage image(static_cast<const uchar*>(self.data), self.width, self.height, self.bytesPerLine,
               format, releasePixels, owner.get());
  // A null image has taken nothing over, so the check comes before the release: when it raises,
  // the owner still frees the bitmap.
  if (image.isNull()) invalidCall("The bitmap could not be made into a picture");
  static_cast<void>(owner.release());  // releasePixels frees it
  if (format == QImage::Format_Indexed8) {
    // All 256 entries are filled, so that every byte value has a colour. Setting the alpha bits
    // turns 0xFF8000 into the opaque 0xFFFF8000.
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (size_t i = 0; i < std::min<size_t>(colours.size(), 256); ++i)
      table[static_cast<qsizetype>(i)] = 0xFF000000u | colours[i];
    image.setColorTable(table);
  }
  // The reference is still valid after the release, because the image now keeps the bitmap alive.
  return self.segment ? makeGrabPicture(std::move(image), std::move(palette))
                      : makePicture(std::move(image), std::move(palette));
}

}  // namespace platform::x11
