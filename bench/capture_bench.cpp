// The screen grab against its floors: the server's (a bare shared-memory
// GetImage into a reused segment) and the memory's (one frame's memcpy).
// Runs on the X server in $DISPLAY, over the whole root window, with a noisy,
// photo-like window covering the screen.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/capture.h"
#include "platform/screen/screen_grab.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_screen_t* screenOf(xcb_connection_t* c, xcb_window_t root) {
  for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s))
    if (s.data->root == root) return s.data;
  return nullptr;
}

// Smooth gradients with grain over the whole screen, painted by the server
// from a background pixmap. Lives as long as the benchmark binary.
class NoisyScreen {
 public:
  explicit NoisyScreen(xcb_connection_t* c) : c_(c) {
    xcb_screen_t* s = screenOf(c, platform::GetDesktopWindow());
    width = s->width_in_pixels;
    height = s->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, pixmap, s->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const size_t maxBytes = xcb_get_maximum_request_length(c) * 4u - 64;
    const int rowsPerChunk = std::max<int>(1, static_cast<int>(maxBytes / (width * 4u)));
    std::vector<uint32_t> rows(static_cast<size_t>(width) * rowsPerChunk);
    uint32_t state = 12345;
    for (int top = 0; top < height; top += rowsPerChunk) {
      const int n = std::min(rowsPerChunk, height - top);
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < width; ++x) {
          state = state * 1664525u + 1013904223u;
          const int grain = static_cast<int>(state >> 27) - 16;
          auto channel = [&](int base) {
            return static_cast<uint32_t>(std::clamp(base + grain, 0, 255));
          };
          rows[static_cast<size_t>(y) * width + x] =
              channel(x * 255 / width) << 16 | channel((top + y) * 255 / height) << 8 |
              channel((x + top + y) * 127 / (width + height) + 64);
        }
      }
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, static_cast<uint16_t>(n), 0,
                    static_cast<int16_t>(top), 0, s->root_depth, width * n * 4u,
                    reinterpret_cast<const uint8_t*>(rows.data()));
    }
    xcb_free_gc(c, gc);
    window_ = xcb_generate_id(c);
    const uint32_t values[] = {pixmap, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, s->root, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_free_pixmap(c, pixmap);
    xcb_map_window(c, window_);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  ~NoisyScreen() {
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
  }
  uint16_t width = 0, height = 0;

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
};

NoisyScreen& noisyScreen() {
  static NoisyScreen screen(qtConnection());
  return screen;
}

void setCounters(benchmark::State& state, int width, int height) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}

// The program's own path: the whole desktop into a picture, dropped again,
// as a capture replacing the previous one does.
void BM_GrabWindowArea(benchmark::State& state) {
  if (!qtConnection()) return state.SkipWithError("needs an X11 display");
  const NoisyScreen& screen = noisyScreen();
  const platform::WindowHandle desktop = platform::GetDesktopWindow();
  for (auto _ : state) {
    platform::Picture picture =
        Capture::GrabWindowArea(desktop, false, 0, 0, screen.width, screen.height);
    if (picture.Handle() == 0) return state.SkipWithError("the grab failed");
    benchmark::DoNotOptimize(picture);
  }
  setCounters(state, screen.width, screen.height);
}
BENCHMARK(BM_GrabWindowArea)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's floor: one shared-memory GetImage of the same area into a
// segment attached once.
void BM_ShmReference(benchmark::State& state) {
  xcb_connection_t* c = qtConnection();
  if (!c) return state.SkipWithError("needs an X11 display");
  const NoisyScreen& screen = noisyScreen();
  const size_t bytes = size_t{screen.width} * screen.height * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return state.SkipWithError("no shared memory");
  void* address = shmat(id, nullptr, 0);
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
      xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(id), 0)));
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    shmdt(address);
    return state.SkipWithError("the server shares no memory");
  }
  const xcb_window_t root = platform::GetDesktopWindow();
  for (auto _ : state) {
    std::unique_ptr<xcb_shm_get_image_reply_t, FreeDeleter> reply(
        xcb_shm_get_image_reply(c,
                                xcb_shm_get_image(c, root, 0, 0, screen.width, screen.height, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                                nullptr));
    if (!reply) {
      state.SkipWithError("GetImage failed");
      break;
    }
    benchmark::DoNotOptimize(static_cast<volatile uint8_t*>(address)[bytes - 1]);
  }
  xcb_shm_detach(c, segment);
  xcb_flush(c);
  shmdt(address);
  setCounters(state, screen.width, screen.height);
}
BENCHMARK(BM_ShmReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// The memory's floor: one frame copied between two buffers touched before.
void BM_FrameCopy(benchmark::State& state) {
  if (!qtConnection()) return state.SkipWithError("needs an X11 display");
  const NoisyScreen& screen = noisyScreen();
  const size_t bytes = size_t{screen.width} * screen.height * 4;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  setCounters(state, screen.width, screen.height);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
