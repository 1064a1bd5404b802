// Screen grabs on X11: one GetImage of the screen's root window through the
// toolkit's own connection, so that every request the program made before (such
// as unmapping its window) has been carried out when the pixels are read.
// Windows are read through their place on the root: that is what the screen
// shows there, like a window's device context, and a window partly off the
// screen still gives its visible part instead of an error.

#include <qpa/qplatformnativeinterface.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "platform/core/errors.h"
#include "platform/imaging/detail/frame_memory.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/screen/detail/grab_error.h"
#include "platform/screen/screen_source.h"
#include "platform/x11/detail/xcb_util.h"
#include "platform/x11/grab_backend_test_seam.h"
#include "platform/x11/x11_screen_source.h"

namespace platform {
namespace x11 {
namespace {

constexpr qsizetype kMaxBitmapBytes = qsizetype{1} << 30;
constexpr size_t kMaxFreeSegments = 1;

[[noreturn]] void invalidCall(const char* what) {
  raise(err::kInvalidProcedureCall, QString::fromLatin1(what));
}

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

QImage::Format formatFor(int depth, int bpp, const xcb_visualtype_t& visual, bool hostOrder) {
  const uint32_t r = visual.red_mask, g = visual.green_mask, b = visual.blue_mask;
  if (bpp == 8) return QImage::Format_Indexed8;
  if (!hostOrder) return QImage::Format_Invalid;
  if (bpp == 32 && (depth == 24 || depth == 32)) {
    if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return QImage::Format_RGB32;
    if (r == 0xFF && g == 0xFF00 && b == 0xFF0000 && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
      return QImage::Format_RGBX8888;
  }
  if (bpp == 32 && depth == 30) {
    if (r == 0x3FF00000 && g == 0xFFC00 && b == 0x3FF) return QImage::Format_RGB30;
    if (r == 0x3FF && g == 0xFFC00 && b == 0x3FF00000) return QImage::Format_BGR30;
  }
  if (bpp == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF &&
      QSysInfo::ByteOrder == QSysInfo::LittleEndian)
    return QImage::Format_BGR888;
  if (bpp == 16 && depth == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
    return QImage::Format_RGB16;
  if (bpp == 16 && depth == 15 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
    return QImage::Format_RGB555;
  return QImage::Format_Invalid;
}

// One shared-memory segment attached to the server.
struct Segment {
  xcb_shm_seg_t id = 0;
  void* address = nullptr;
  size_t size = 0;
};

// Segments between grabs. A picture keeps its segment until its last reference
// goes; the segment then comes back here for the next grab, since touching
// fresh frame-sized memory costs more than the transfer itself. Once the
// program idles, the free ones go, but one while no picture holds a segment:
// the next grab then still finds one, or reuses the one its picture held.
class SegmentPool {
 public:
  explicit SegmentPool(xcb_connection_t* connection) : connection_(connection) {}
  ~SegmentPool() {
    for (const Segment& segment : free_) destroy(segment);
  }
  SegmentPool(const SegmentPool&) = delete;
  SegmentPool& operator=(const SegmentPool&) = delete;

  // A segment of at least `size` bytes; none when the server cannot share memory.
  std::optional<Segment> acquire(size_t size) {
    frame_memory::noteUse();
    {
      const std::lock_guard lock(mutex_);
      if (!connection_) return std::nullopt;
      // The smallest free one that fits without wasting more than its need.
      auto best = free_.end();
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size >= size && it->size / 2 <= size &&
            (best == free_.end() || it->size < best->size))
          best = it;
      }
      if (best != free_.end()) {
        const Segment segment = *best;
        free_.erase(best);
        ++held_;
        return segment;
      }
    }
    std::optional<Segment> made = create(size);
    const std::lock_guard lock(mutex_);
    if (made) ++held_;
    return made;
  }

  void release(const Segment& segment) {
    frame_memory::noteUse();
    std::optional<Segment> evicted;
    {
      const std::lock_guard lock(mutex_);
      --held_;
      if (connection_) {
        free_.push_back(segment);
        if (free_.size() <= kMaxFreeSegments) return;
        evicted = free_.front();
        free_.erase(free_.begin());
      } else {
        evicted = segment;
      }
    }
    destroy(*evicted);
  }

  void trim() {
    std::vector<Segment> released;
    {
      const std::lock_guard lock(mutex_);
      const size_t kept = held_ == 0 ? 1 : 0;
      while (free_.size() > kept) {
        released.push_back(free_.back());
        free_.pop_back();
      }
    }
    for (const Segment& segment : released) destroy(segment);
  }

  // The connection is about to close: the server lets go of every segment
  // when it does, so from now on only our own mappings are undone.
  void disconnect() {
    std::vector<Segment> segments;
    {
      const std::lock_guard lock(mutex_);
      segments.swap(free_);
    }
    for (const Segment& segment : segments) destroy(segment);
    const std::lock_guard lock(mutex_);
    connection_ = nullptr;
  }

 private:
  std::optional<Segment> create(size_t size) {
    xcb_connection_t* connection;
    {
      const std::lock_guard lock(mutex_);
      connection = connection_;
    }
    if (!connection) return std::nullopt;
    const int shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmId < 0) return std::nullopt;
    void* address = shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(shmId, IPC_RMID, nullptr);
      return std::nullopt;
    }
    Segment segment{xcb_generate_id(connection), address, size};
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection,
        xcb_shm_attach_checked(connection, segment.id, static_cast<uint32_t>(shmId), 0)));
    // Once both sides are attached the segment can go from the system's list:
    // it then disappears with the last mapping, even if the program crashes.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
      shmdt(address);
      return std::nullopt;
    }
    return segment;
  }

  void destroy(const Segment& segment) {
    xcb_connection_t* connection;
    {
      const std::lock_guard lock(mutex_);
      connection = connection_;
    }
    if (connection) {
      xcb_shm_detach(connection, segment.id);
      xcb_flush(connection);
    }
    shmdt(segment.address);
  }

  std::mutex mutex_;
  xcb_connection_t* connection_;
  std::vector<Segment> free_;
  int held_ = 0;  // by pictures and bitmaps
};

}  // namespace

class GrabBackend {
 public:
  GrabBackend(xcb_connection_t* connection, GrabOptions options)
      : connection_(connection),
        defaultScreen_(options.defaultScreen),
        pool_(std::make_shared<SegmentPool>(connection)) {
    if (options.useShm) {
      Reply<xcb_shm_query_version_reply_t> version(
          xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
      shm_ = version != nullptr;
    }
  }

  xcb_connection_t* connection() const { return connection_; }
  const std::shared_ptr<SegmentPool>& pool() const { return pool_; }
  bool shm() const { return shm_; }
  void dropShm() { shm_ = false; }
  int defaultScreen() const { return defaultScreen_; }

  void shutdown() {
    pool_->disconnect();
    connection_ = nullptr;
  }

  xcb_connection_t* live() const {
    if (!connection_) invalidCall("The display connection is closed");
    if (xcb_connection_has_error(connection_)) invalidCall("The display connection is broken");
    return connection_;
  }

  // The layout of the screen whose root this is; the visuals never change.
  ScreenFormat& screenOf(xcb_window_t root) {
    if (const auto it = formats_.find(root); it != formats_.end()) return it->second;
    const xcb_setup_t* setup = xcb_get_setup(live());
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
      if (s.data->root != root) continue;
      ScreenFormat format;
      format.root = root;
      format.defaultColormap = s.data->default_colormap;
      format.depth = s.data->root_depth;
      format.knownWidth = s.data->width_in_pixels;
      format.knownHeight = s.data->height_in_pixels;
      for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == format.depth) {
          format.bitsPerPixel = f.data->bits_per_pixel;
          format.scanlinePad = f.data->scanline_pad;
        }
      }
      const bool hostOrder = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) ==
                             (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
          if (v.data->visual_id != s.data->root_visual) continue;
          format.visualClass = v.data->_class;
          format.colormapEntries = v.data->colormap_entries;
          format.format = formatFor(format.depth, format.bitsPerPixel, *v.data, hostOrder);
        }
      }
      return formats_.emplace(root, format).first->second;
    }
    invalidCall("Not a root window of this display");
  }

 private:
  xcb_connection_t* connection_;
  int defaultScreen_;
  bool shm_ = false;
  std::shared_ptr<SegmentPool> pool_;
  std::map<xcb_window_t, ScreenFormat> formats_;
};

bool isRoot(xcb_connection_t* c, xcb_window_t window) {
  for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s))
    if (s.data->root == window) return true;
  return false;
}

namespace {

std::shared_ptr<GrabBackend>& toolkitSlot() {
  static std::shared_ptr<GrabBackend> backend;
  return backend;
}

GrabOptions optionsFromEnvironment() {
  GrabOptions options;
  options.useShm = qEnvironmentVariableIsEmpty("PIXORRA_GRAB_NO_SHM");
  return options;
}

// A run without the toolkit (a capture from the command line) reads the
// screen through a connection of its own to $DISPLAY, made on first use and
// closed as the process ends. Null when the display cannot be opened.
// Such a run grabs once: a fresh shared-memory segment costs the server and
// the encoder a page fault for every page of it, more than GetImage's copy
// through the socket, so it uses GetImage.
const std::shared_ptr<GrabBackend>& ownBackend() {
  static const std::shared_ptr<GrabBackend> backend = [] {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return std::shared_ptr<GrabBackend>();
    }
    GrabOptions options;
    options.useShm = false;
    options.defaultScreen = screen;
    return std::shared_ptr<GrabBackend>(new GrabBackend(connection, options),
                                        [connection](GrabBackend* own) {
                                          own->shutdown();
                                          delete own;
                                          xcb_disconnect(connection);
                                        });
  }();
  return backend;
}

// The backend on the toolkit's connection, made on first use and shut down
// while the application object goes, before its connection closes.
std::shared_ptr<GrabBackend> runBackend() {
  if (!toolkitRuns()) {
    if (!ownBackend()) {
      invalidCall(qEnvironmentVariableIsEmpty("DISPLAY") ? "No X display is set (DISPLAY)"
                                                         : "The X display cannot be opened");
    }
    return ownBackend();
  }
  xcb_connection_t* connection = toolkitConnection();
  if (!connection) invalidCall("The screen can only be read on an X11 display");
  std::shared_ptr<GrabBackend>& slot = toolkitSlot();
  if (!slot || slot->connection() != connection) {
    slot = std::make_shared<GrabBackend>(connection, optionsFromEnvironment());
    frame_memory::addTrim([] {
      if (toolkitSlot()) toolkitSlot()->pool()->trim();
    });
    qAddPostRoutine([] {
      if (toolkitSlot()) toolkitSlot()->shutdown();
      toolkitSlot().reset();
    });
  }
  return slot;
}

}  // namespace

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

namespace {

Reply<xcb_get_geometry_reply_t> geometryOf(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) grab_error::InvalidWindow();
  return geometry;
}

// The surface of `window` whose top-left is its pixel (dx, dy), on its root.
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

// The whole window: the manager's frame (the window's ancestor that is a child
// of the root) with its border.
X11Surface wholeWindowSurface(const std::shared_ptr<GrabBackend>& backend, xcb_window_t window) {
  xcb_connection_t* c = backend->live();
  if (isRoot(c, window)) return surfaceAt(backend, window, 0, 0);
  const std::optional<xcb_window_t> frame = topLevelOf(c, window);
  if (!frame) grab_error::InvalidWindow();
  const int border = geometryOf(c, *frame)->border_width;
  return surfaceAt(backend, *frame, -border, -border);
}

// Asks the server for the root's size now.
void refreshRootSize(xcb_connection_t* c, ScreenFormat& screen) {
  const auto geometry = geometryOf(c, screen.root);
  screen.knownWidth = geometry->width;
  screen.knownHeight = geometry->height;
}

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
  const qsizetype bytesPerPixel = bitmap.screen->bitsPerPixel / 8;
  for (int row = rows - 1; row >= 0; --row) {
    uchar* target = bitmap.data + (y + row) * bitmap.bytesPerLine + x * bytesPerPixel;
    std::memmove(target, from + row * fromStride, static_cast<size_t>(rowBytes));
  }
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

void releasePixels(void* info) { std::unique_ptr<X11Bitmap> owned(static_cast<X11Bitmap*>(info)); }

}  // namespace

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
  const int n = std::min(count, xcb_query_colors_colors_length(colours.get()));
  std::vector<uint32_t> entries(static_cast<size_t>(count), 0);
  for (int i = 0; i < n; ++i) {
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
  const int64_t padBits = std::max(screen->scanlinePad, 8);
  const int64_t lineBits =
      (int64_t{width} * screen->bitsPerPixel + padBits - 1) / padBits * padBits;
  if (width > std::numeric_limits<uint16_t>::max() ||
      height > std::numeric_limits<uint16_t>::max() || lineBits / 8 * height > kMaxBitmapBytes)
    raise(err::kOutOfMemory);
  bitmap->bytesPerLine = static_cast<qsizetype>(lineBits / 8);
  if (bitmap->bytes() == 0) return bitmap;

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
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(x + bitmap.width, screen->knownWidth);
  const int64_t bottom = std::min<int64_t>(y + bitmap.height, screen->knownHeight);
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
  const qsizetype stride = (rowBytes + padBytes - 1) / padBytes * padBytes;
  xcb_generic_error_t* raw = nullptr;

  if (bitmap.segment) {
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, screen->root, static_cast<int16_t>(left), static_cast<int16_t>(top), w,
                          h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, bitmap.segment->id, 0),
        &raw));
    const Reply<xcb_generic_error_t> error(raw);
    if (!reply) return false;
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
  if (xcb_get_image_data_length(reply.get()) < stride * h) grab_error::ScreenUnreadable();
  if (whole && !bitmap.data && stride == bitmap.bytesPerLine) {
    // The reply's buffer becomes the bitmap: no copy.
    bitmap.data = xcb_get_image_data(reply.get());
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
  if (screen->bitsPerPixel == 8 && !bitmap.colorTable) bitmap.colorTable = colormapEntries(256);

  // The area on the root. One beyond the known size may meet a grown screen.
  const int64_t x = originX + sourceX, y = originY + sourceY;
  if (x + bitmap.width > screen->knownWidth || y + bitmap.height > screen->knownHeight)
    refreshRootSize(c, *screen);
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
  const std::vector<uint32_t> colours =
      palette.empty() && self.colorTable ? *self.colorTable : palette;

  // From here the image owns the pixels; they go back when its last copy goes.
  QImage image(static_cast<const uchar*>(self.data), self.width, self.height, self.bytesPerLine,
               format, releasePixels, owner.get());
  if (image.isNull()) invalidCall("The bitmap could not be made into a picture");
  owner.release();
  if (format == QImage::Format_Indexed8) {
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (size_t i = 0; i < std::min<size_t>(colours.size(), 256); ++i)
      table[static_cast<qsizetype>(i)] = 0xFF000000u | colours[i];
    image.setColorTable(table);
  }
  return makePicture(std::move(image), std::move(palette));
}

namespace {

WindowHandle rootOfScreen(xcb_connection_t* c, int screen) {
  if (!c || screen < 0) return 0;
  auto s = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && s.rem; ++i) xcb_screen_next(&s);
  return s.rem ? s.data->root : 0;
}

QString atomName(xcb_connection_t* c, xcb_atom_t atom) {
  const Reply<xcb_get_atom_name_reply_t> name(
      xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!name) return {};
  return QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                           xcb_get_atom_name_name_length(name.get()));
}

// The root's RandR monitors (the outputs a user arranges, or those made with
// xrandr --setmonitor); the whole root as one output where RandR has none.
// X11 has no scale of its own: every output is at 1.
Desktop outputsOf(xcb_connection_t* c, xcb_window_t root) {
  Desktop desktop;
  const Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
  if (monitors) {
    for (auto m = xcb_randr_get_monitors_monitors_iterator(monitors.get()); m.rem;
         xcb_randr_monitor_info_next(&m)) {
      desktop.outputs.push_back(
          {.name = atomName(c, m.data->name),
           .place = QRect(m.data->x, m.data->y, m.data->width, m.data->height),
           .scale = 1,
           .primary = m.data->primary != 0});
    }
  }
  if (desktop.outputs.empty()) {
    const auto geometry = geometryOf(c, root);
    desktop.outputs.push_back({.name = QStringLiteral("screen"),
                               .place = QRect(0, 0, geometry->width, geometry->height),
                               .scale = 1,
                               .primary = true});
  }
  return desktop;
}

// What the root shows where no output is (the server's leftover framebuffer)
// is nobody's picture: it turns transparent black.
void blankHoles(Picture& picture, const Desktop& desktop, QPoint origin) {
  QRegion holes(0, 0, picture.Width(), picture.Height());
  for (const Output& output : desktop.outputs) holes -= output.place.translated(-origin);
  QImage image = picture.data()->image.convertToFormat(QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& hole : holes) painter.fillRect(hole, Qt::transparent);
  painter.end();
  picture = makePicture(std::move(image));
}

class X11ScreenSource final : public ScreenSource {
 public:
  // On `fixed`, else on the toolkit's connection or, without the toolkit, on
  // a connection of the run's own.
  explicit X11ScreenSource(std::shared_ptr<GrabBackend> fixed = {}) : fixed_(std::move(fixed)) {}

  QString Name() const override { return QStringLiteral("x11"); }
  Capabilities Can() const override {
    return {.singleWindows = true,
            .placeOwnWindows = true,
            .cursor = false,
            .perOutputPixels = true,
            .mayRefuseToRead = false};
  }

  Desktop Layout() override {
    const auto grabBackend = backend();
    return outputsOf(grabBackend->live(), DesktopWindow());
  }

  Picture GrabArea(const QRect& area) override {
    return surfaceAt(backend(), DesktopWindow(), 0, 0).Grab(area);
  }

  // Every monitor: the rectangle around them, read in one transfer, with
  // the holes between them made transparent black.
  Picture GrabDesktop() override {
    const auto grabBackend = backend();
    const X11Surface surface = surfaceAt(grabBackend, DesktopWindow(), 0, 0);
    const Desktop desktop = outputsOf(grabBackend->live(), surface.screen->root);
    const QRect bounds = desktop.Bounds();
    Picture picture = surface.Grab(bounds);
    if (desktop.HasHoles()) blankHoles(picture, desktop, bounds.topLeft());
    return picture;
  }

  WindowHandle DesktopWindow() override {
    if (fixed_) return rootOfScreen(fixed_->connection(), fixed_->defaultScreen());
    if (!toolkitRuns()) {
      const auto& own = ownBackend();
      return own ? rootOfScreen(own->connection(), own->defaultScreen()) : 0;
    }
    if (!toolkitConnection()) return 0;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native) return 0;
    return static_cast<WindowHandle>(
        reinterpret_cast<uintptr_t>(native->nativeResourceForIntegration("rootwindow")));
  }

  Picture GrabWindowArea(WindowHandle window, bool clientArea, const QRect& area) override {
    const auto grabBackend = backend();
    if (window == 0) grab_error::InvalidWindow();
    const X11Surface surface =
        clientArea ? surfaceAt(grabBackend, window, 0, 0) : wholeWindowSurface(grabBackend, window);
    return surface.Grab(area);
  }

  Picture GrabActiveWindow() override {
    const auto grabBackend = backend();
    xcb_connection_t* c = grabBackend->live();
    const xcb_window_t window = activeWindow(c, DesktopWindow());
    if (window == XCB_NONE) invalidCall("No window is active");
    const std::optional<xcb_window_t> frame = topLevelOf(c, window);
    if (!frame) grab_error::InvalidWindow();
    const auto geometry = geometryOf(c, *frame);
    const int border = geometry->border_width;
    return surfaceAt(grabBackend, *frame, -border, -border)
        .Grab(QRect(0, 0, geometry->width + 2 * border, geometry->height + 2 * border));
  }

  void PrepareDesktopGrab() override {
    const X11Surface surface = surfaceAt(backend(), DesktopWindow(), 0, 0);
    std::unique_ptr<X11Bitmap> bitmap =
        surface.CreateCompatibleBitmap(surface.screen->knownWidth, surface.screen->knownHeight);
    if (!bitmap->segment) return;
    // Our side first, then the server's, which writes every page once.
    std::memset(bitmap->data, 0, static_cast<size_t>(bitmap->bytes()));
    surface.BitBlt(*bitmap, 0, 0);
  }

 private:
  std::shared_ptr<GrabBackend> backend() const { return fixed_ ? fixed_ : runBackend(); }

  // The window the user works in: the one the window manager marks active,
  // else the one with the keyboard focus; none when there is neither.
  static xcb_window_t activeWindow(xcb_connection_t* c, xcb_window_t root) {
    static constexpr char kActive[] = "_NET_ACTIVE_WINDOW";
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kActive - 1, kActive), nullptr));
    if (atom && atom->atom != XCB_ATOM_NONE) {
      const Reply<xcb_get_property_reply_t> active(xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
      if (active && xcb_get_property_value_length(active.get()) == 4) {
        const auto window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
        if (window != XCB_NONE) return window;
      }
    }
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || isRoot(c, focus->focus))
      return XCB_NONE;
    return focus->focus;
  }

  std::shared_ptr<GrabBackend> fixed_;
};

}  // namespace

std::unique_ptr<ScreenSource> makeScreenSource() { return std::make_unique<X11ScreenSource>(); }

std::unique_ptr<ScreenSource> makeScreenSource(std::shared_ptr<GrabBackend> backend) {
  if (!backend) invalidCall("No display connection");
  return std::make_unique<X11ScreenSource>(std::move(backend));
}

bool OwnServerIsXWayland() { return ownBackend() && IsXWayland(ownBackend()->connection()); }

std::shared_ptr<GrabBackend> makeGrabBackend(xcb_connection_t* connection, GrabOptions options) {
  if (!connection) invalidCall("No display connection");
  return std::make_shared<GrabBackend>(connection, options);
}

void shutdown(GrabBackend& backend) { backend.shutdown(); }

bool usesShm(const GrabBackend& backend) { return backend.shm(); }

}  // namespace x11

WindowHandle ScreenRootWindow(int screen) {
  const x11::GrabBackend* own = x11::toolkitRuns() ? nullptr : x11::ownBackend().get();
  return x11::rootOfScreen(own ? own->connection() : x11::toolkitConnection(), screen);
}

}  // namespace platform
