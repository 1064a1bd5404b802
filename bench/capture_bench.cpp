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
#include "platform/screen/screen_source.h"
#include "testsupport/x11_scene.h"

namespace {

using testsupport::XReply;

xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Smooth gradients with grain over the whole screen, on a connection of its
// own. Lives as long as the benchmark binary.
struct NoisyScreen {
  testsupport::XConnection connection;
  uint16_t width = connection.screen(-1)->width_in_pixels;
  uint16_t height = connection.screen(-1)->height_in_pixels;
  testsupport::NoiseWindow noise{connection, width, height, 12345};
};

const NoisyScreen& noisyScreen() {
  static const NoisyScreen screen;
  return screen;
}

// The source the program would read through on this display.
platform::ScreenSource& x11Source() {
  static const std::unique_ptr<platform::ScreenSource> source =
      platform::MakeScreenSource(QStringLiteral("x11"));
  return *source;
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
  platform::ScreenSource& source = x11Source();
  const platform::WindowHandle desktop = source.DesktopWindow();
  for (auto _ : state) {
    platform::Picture picture =
        Capture::GrabWindowArea(source, desktop, false, 0, 0, screen.width, screen.height);
    if (picture.Handle() == 0) return state.SkipWithError("the grab failed");
    benchmark::DoNotOptimize(picture);
  }
  setCounters(state, screen.width, screen.height);
}
BENCHMARK(BM_GrabWindowArea)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's floor: one shared-memory GetImage of the same area into a
// segment attached and touched once.
void BM_ShmReference(benchmark::State& state) {
  xcb_connection_t* c = qtConnection();
  if (!c) return state.SkipWithError("needs an X11 display");
  const NoisyScreen& screen = noisyScreen();
  const size_t bytes = size_t{screen.width} * screen.height * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return state.SkipWithError("no shared memory");
  void* address = shmat(id, nullptr, 0);
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  const XReply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(id), 0)));
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    shmdt(address);
    return state.SkipWithError("the server shares no memory");
  }
  const xcb_window_t root = x11Source().DesktopWindow();
  const auto transfer = [&] {
    const XReply<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(c,
                                xcb_shm_get_image(c, root, 0, 0, screen.width, screen.height, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                                nullptr));
    return reply != nullptr;
  };
  // A floor is the transfer alone: the segment's pages are touched on both
  // sides before the clock runs, as the program's recycled segments are.
  std::memset(address, 0, bytes);
  if (!transfer()) state.SkipWithError("GetImage failed");
  for (auto _ : state) {
    if (!transfer()) {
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
