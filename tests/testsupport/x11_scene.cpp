#include "testlib/x11_scene.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/imaging/picture_test_seam.h"
#include "testlib/gui_wait.h"

extern char** environ;

namespace testlib {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

int shiftOf(uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

xcb_visualtype_t* rootVisual(xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

// Environment of a child: ours, with DISPLAY replaced when one is given.
std::vector<std::string> childEnvironment(const QString& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!display.isEmpty() && std::string(*e).rfind("DISPLAY=", 0) == 0) continue;
    env.emplace_back(*e);
  }
  if (!display.isEmpty()) env.push_back("DISPLAY=" + display.toStdString());
  return env;
}

long spawn(const QString& program, const QStringList& arguments, const QString& display,
           posix_spawn_file_actions_t* actions) {
  std::vector<std::string> args{program.toStdString()};
  for (const QString& a : arguments) args.push_back(a.toStdString());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = childEnvironment(display);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

void endProcess(long pid) {
  if (pid <= 0) return;
  kill(static_cast<pid_t>(pid), SIGTERM);
  QElapsedTimer timer;
  timer.start();
  while (waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == 0) {
    if (timer.elapsed() > 5000) {
      kill(static_cast<pid_t>(pid), SIGKILL);
      waitpid(static_cast<pid_t>(pid), nullptr, 0);
      return;
    }
    QThread::msleep(10);
  }
}

void quietOutput(posix_spawn_file_actions_t* actions) {
  posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
}

}  // namespace

const QImage& imageOf(const platform::Picture& picture) {
  static const QImage none;
  return picture.data() ? picture.data()->image : none;
}

uint32_t rgbAt(const platform::Picture& picture, int x, int y) {
  return imageOf(picture).pixel(x, y) & 0xFFFFFF;
}

XConnection::XConnection(const QString& display) {
  const std::string name = display.toStdString();
  connection_ = xcb_connect(display.isEmpty() ? nullptr : name.c_str(), &defaultScreen_);
  if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to X");
}

XConnection::~XConnection() { xcb_disconnect(connection_); }

xcb_screen_t* XConnection::screen(int number) const {
  if (number < 0) number = defaultScreen_;
  auto s = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < number && s.rem; ++i) xcb_screen_next(&s);
  if (!s.rem) throw std::runtime_error("no such screen");
  return s.data;
}

void XConnection::sync() const {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

uint32_t XConnection::pixelFor(int screenNumber, uint32_t rgb) const {
  xcb_screen_t* s = screen(screenNumber);
  const xcb_visualtype_t* visual = rootVisual(s);
  const uint16_t r = (rgb >> 16 & 0xFF) * 0x101, g = (rgb >> 8 & 0xFF) * 0x101,
                 b = (rgb & 0xFF) * 0x101;
  if (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
    auto part = [](uint16_t value, uint32_t mask) {
      int bits = 0;
      for (uint32_t m = mask >> shiftOf(mask); m; m >>= 1) ++bits;
      return (static_cast<uint32_t>(value) >> (16 - bits)) << shiftOf(mask);
    };
    return part(r, visual->red_mask) | part(g, visual->green_mask) | part(b, visual->blue_mask);
  }
  std::unique_ptr<xcb_alloc_color_reply_t, FreeDeleter> colour(xcb_alloc_color_reply(
      connection_, xcb_alloc_color(connection_, s->default_colormap, r, g, b), nullptr));
  if (!colour) throw std::runtime_error("cannot allocate a colour");
  return colour->pixel;
}

ColourWindow::ColourWindow(const XConnection& connection, const Design& design)
    : connection_(connection), screen_(design.screen) {
  xcb_connection_t* c = connection.get();
  xcb_screen_t* s = connection.screen(design.screen);
  window_ = xcb_generate_id(c);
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
  uint32_t state = seed;
  for (int top = 0; top < height; top += rowsPerChunk) {
    const int n = std::min(rowsPerChunk, height - top);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < width; ++x) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>(state >> 27) - 16;
        auto channel = [&](int base) {
          return static_cast<uint32_t>(std::clamp(base + grain, 0, 255));
        };
        const int yy = top + y;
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

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments,
                           const QString& display) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  quietOutput(&actions);
  pid_ = spawn(program, arguments, display, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) throw std::runtime_error("cannot start " + program.toStdString());
}

ChildProcess::~ChildProcess() { endProcess(pid_); }

bool ChildProcess::running() const {
  return pid_ > 0 && waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG) == 0;
}

ManagedDesktop::ManagedDesktop(const QString& display)
    : connection_(std::make_unique<XConnection>(display)) {
  const XConnection& connection = *connection_;
  xcb_connection_t* c = connection.get();
  const xcb_window_t root = connection.screen(-1)->root;
  // Managing means having selected the redirection of the root's children,
  // which only one client at a time can hold.
  auto managed = [&] {
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
    return attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
  };
  process_ = std::make_unique<ChildProcess>(QStringLiteral("openbox"),
                                            QStringList{QStringLiteral("--sm-disable")}, display);
  QElapsedTimer timer;
  timer.start();
  while (!managed() && timer.elapsed() < 10000) QThread::msleep(20);
  // It redirects before it has finished starting, and a window mapped in
  // between is never framed: ready once it frames a probe window.
  xcb_screen_t* s = connection.screen(-1);
  const xcb_window_t probe = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
  xcb_window_t frame = XCB_NONE;
  auto framed = [&] {
    std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr));
    if (tree) frame = tree->parent;
    return tree && tree->parent != root;
  };
  while (!ready_ && timer.elapsed() < 10000) {
    xcb_unmap_window(c, probe);
    xcb_map_window(c, probe);
    connection.sync();
    for (int i = 0; i < 25 && !(ready_ = framed()); ++i) QThread::msleep(20);
  }
  xcb_destroy_window(c, probe);
  connection.sync();
  // Done with the probe once the manager has taken its frame down.
  auto frameGone = [&] {
    std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    return geometry == nullptr;
  };
  while (ready_ && !frameGone() && timer.elapsed() < 10000) QThread::msleep(10);
}

ManagedDesktop::~ManagedDesktop() {
  process_.reset();
  pumpEvents(100);
}

bool runProgram(const QString& program, const QStringList& arguments, int timeoutMs) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  quietOutput(&actions);
  const long pid = spawn(program, arguments, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) return false;
  QElapsedTimer timer;
  timer.start();
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0) {
    if (timer.elapsed() > timeoutMs) {
      endProcess(pid);
      return false;
    }
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testlib
