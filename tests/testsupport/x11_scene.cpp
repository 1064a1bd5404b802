/*
 * Puts windows of known content on an X server and reads screens and pictures back as plain
 * images. XConnection owns the link and turns RGB values into pixels for a given screen; the
 * window classes draw through it and use it again in their destructors, so it must outlive them.
 * Their changes end with sync(), which makes the server work through the requests before the call
 * returns. No window here handles expose events: the server repaints each from its background
 * colour or pixmap.
 */
#include "testsupport/x11_scene.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/imaging/picture_test_seam.h"

namespace testsupport {
namespace {

// The place of the lowest set bit: 0xFF00 gives 8. An empty mask gives 0, where the loop would
// otherwise not end.
int shiftOf(uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The screen gives its root visual only as an id; the class and colour masks sit in the lists kept
// per depth, so these are searched.
xcb_visualtype_t* rootVisual(xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

}  // namespace

const QImage& imageOf(const platform::Picture& picture) {
  // Static, so the reference returned for an empty picture stays valid.
  static const QImage none;
  return picture.data() ? picture.data()->image : none;
}

uint32_t rgbAt(const platform::Picture& picture, int x, int y) {
  // The mask drops the alpha byte: 0xFF336699 becomes 0x336699. The point must lie inside the
  // image.
  return imageOf(picture).pixel(x, y) & 0xFFFFFF;
}

XConnection::XConnection(const QString& display) {
  const std::string name = display.toStdString();
  // A null name makes xcb use $DISPLAY. The call also fills in the screen number that screen(-1)
  // later stands for.
  connection_ = xcb_connect(display.isEmpty() ? nullptr : name.c_str(), &defaultScreen_);
  // xcb_connect returns an object even when it fails, so the error has to be asked for.
  if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to X");
}

XConnection::~XConnection() { xcb_disconnect(connection_); }

QImage screenImage(const XConnection& connection) {
  xcb_screen_t* s = connection.screen(-1);
  auto reply = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>(
      xcb_get_image_reply(connection.get(),
                          xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0,
                                        s->width_in_pixels, s->height_in_pixels, ~0u),
                          nullptr),
      &std::free);
  if (!reply) return {};
  // The image borrows the reply's memory, which is freed on return, so it is copied. Reading it as
  // RGB32 needs a default screen with 32-bit pixels.
  return QImage(xcb_get_image_data(reply.get()), s->width_in_pixels, s->height_in_pixels,
                QImage::Format_RGB32)
      .copy();
}

xcb_screen_t* XConnection::screen(int number) const {
  if (number < 0) number = defaultScreen_;
  auto s = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < number && s.rem; ++i) xcb_screen_next(&s);
  // rem counts the screens left, so it is 0 once the steps have passed the last one.
  if (!s.rem) throw std::runtime_error("no such screen");
  return s.data;
}

// The server handles a connection's requests in order, so the answer to this cheap question shows
// that those sent before it were processed. The answer itself is thrown away.
void XConnection::sync() const {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

uint32_t XConnection::pixelFor(int screenNumber, uint32_t rgb) const {
  xcb_screen_t* s = screen(screenNumber);
  const xcb_visualtype_t* visual = rootVisual(s);
  // X colours have 16 bits a channel. Multiplying by 0x101 repeats the byte, so 0xFF becomes
  // 0xFFFF and 0x80 becomes 0x8080.
  const uint16_t r = (rgb >> 16 & 0xFF) * 0x101, g = (rgb >> 8 & 0xFF) * 0x101,
                 b = (rgb & 0xFF) * 0x101;
  if (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
    // Keeps the top bits that fit the mask and moves them into place. With mask 0x07E0, six bits
    // at shift 5, 0x8080 becomes 0x20 and then 0x400.
    auto part = [](uint16_t value, uint32_t mask) {
      int bits = 0;
      for (uint32_t m = mask >> shiftOf(mask); m; m >>= 1) ++bits;
      return (static_cast<uint32_t>(value) >> (16 - bits)) << shiftOf(mask);
    };
    return part(r, visual->red_mask) | part(g, visual->green_mask) | part(b, visual->blue_mask);
  }
  // On other visuals a pixel is an index into the colour map, so the server has to pick it.
  const XReply<xcb_alloc_color_reply_t> colour(xcb_alloc_color_reply(
      connection_, xcb_alloc_color(connection_, s->default_colormap, r, g, b), nullptr));
  if (!colour) throw std::runtime_error("cannot allocate a colour");
  return colour->pixel;
}

ColourWindow::ColourWindow(const XConnection& connection, const Design& design)
    : connection_(connection), screen_(design.screen) {
  xcb_connection_t* c = connection.get();
  xcb_screen_t* s = connection.screen(design.screen);
  window_ = xcb_generate_id(c);
  // The values must follow the order of the mask's bits: background, border, override-redirect.
  // The last is 1 for an unmanaged window, which a window manager then leaves alone.
  const uint32_t values[] = {connection.pixelFor(design.screen, design.rgb),
                             connection.pixelFor(design.screen, design.borderRgb),
                             design.managed ? 0u : 1u};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, s->root, static_cast<int16_t>(design.x),
                    static_cast<int16_t>(design.y), static_cast<uint16_t>(design.width),
                    static_cast<uint16_t>(design.height), static_cast<uint16_t>(design.border),
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window_);
  connection.sync();
}

ColourWindow::~ColourWindow() {
  xcb_destroy_window(connection_.get(), window_);
  connection_.sync();
}

void ColourWindow::raise() const {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  connection_.sync();
}

void ColourWindow::setBackground(uint32_t rgb) const {
  const uint32_t pixel = connection_.pixelFor(screen_, rgb);
  xcb_change_window_attributes(connection_.get(), window_, XCB_CW_BACK_PIXEL, &pixel);
  // A new background does not repaint what is already shown. Zero width and height clear the whole
  // window from its corner.
  xcb_clear_area(connection_.get(), 0, window_, 0, 0, 0, 0);
  connection_.sync();
}

NoiseWindow::NoiseWindow(const XConnection& connection, int width, int height, uint32_t seed)
    : connection_(connection) {
  xcb_connection_t* c = connection.get();
  xcb_screen_t* s = connection.screen(-1);
  pixmap_ = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, pixmap_, s->root, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap_, 0, nullptr);
  // Smooth gradients with grain, like a photograph: 32-bit pixels.
  const size_t maxBytes = (xcb_get_maximum_request_length(c) * 4u) - 64;
  const int rowsPerChunk = std::max<int>(1, static_cast<int>(maxBytes / (size_t(width) * 4)));
  std::vector<uint32_t> rows(static_cast<size_t>(width) * rowsPerChunk);
  // Carried on from chunk to chunk, so the same seed and size give the same picture whatever the
  // request limit.
  uint32_t state = seed;
  for (int top = 0; top < height; top += rowsPerChunk) {
    const int n = std::min(rowsPerChunk, height - top);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < width; ++x) {
        state = state * 1664525u + 1013904223u;
        // The top five bits, 0 to 31, become a grain of -16 to 15, shared by the pixel's three
        // channels.
        const int grain = static_cast<int>(state >> 27) - 16;
        auto channel = [&](int base) {
          return static_cast<uint32_t>(std::clamp(base + grain, 0, 255));
        };
        const int yy = top + y;
        // Red grows from left to right, green from top to bottom, and blue along the diagonal from
        // 64 to at most 190, before the grain is added.
        rows[static_cast<size_t>(y) * width + x] =
            channel((x * 255) / width) << 16 | channel((yy * 255) / height) << 8 |
            channel(((x + yy) * 127) / (width + height) + 64);
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(n), 0, static_cast<int16_t>(top), 0, s->root_depth,
                  static_cast<uint32_t>(size_t(width) * n * 4),
                  reinterpret_cast<const uint8_t*>(rows.data()));
  }
  xcb_free_gc(c, gc);
  window_ = xcb_generate_id(c);
  // The pixmap becomes the background, and the 1 is override-redirect, so no manager frames or
  // moves the window.
  const uint32_t values[] = {pixmap_, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, s->root, 0, 0, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window_);
  connection.sync();
}

NoiseWindow::~NoiseWindow() {
  xcb_destroy_window(connection_.get(), window_);
  xcb_free_pixmap(connection_.get(), pixmap_);
  connection_.sync();
}

PictureWindow::PictureWindow(const XConnection& connection, const QImage& picture, int left,
                             int top)
    : connection_(connection) {
  xcb_connection_t* c = connection.get();
  xcb_screen_t* screen = connection.screen(connection.defaultScreen());
  // Gives four bytes a pixel with no padding between rows, so each scan line can be sent as it
  // lies in memory. The pixels are not matched to the visual, so the screen must use this layout.
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  pixmap_ = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, pixmap_, screen->root, uint16_t(rgb.width()),
                    uint16_t(rgb.height()));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap_, 0, nullptr);
  // One row a request keeps each request small without working out chunks as NoiseWindow does.
  for (int y = 0; y < rgb.height(); ++y)
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, uint16_t(rgb.width()), 1, 0,
                  int16_t(y), 0, screen->root_depth, uint32_t(rgb.bytesPerLine()),
                  rgb.constScanLine(y));
  xcb_free_gc(c, gc);
  window_ = xcb_generate_id(c);
  const uint32_t values[] = {pixmap_, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(left), int16_t(top),
                    uint16_t(rgb.width()), uint16_t(rgb.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window_);
  connection.sync();
}

PictureWindow::~PictureWindow() {
  xcb_destroy_window(connection_.get(), window_);
  xcb_free_pixmap(connection_.get(), pixmap_);
  connection_.sync();
}

}  // namespace testsupport
