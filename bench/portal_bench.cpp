// The capture of a whole Wayland desktop through the desktop portal against
// the floor of the compositor's own screenshot tool writing the same picture
// (grim, as PNG and as PPM). Runs on the Wayland desktop in $WAYLAND_DISPLAY
// (scripts/start-wayland) with a full-screen window of noise on it.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "platform/portal/portal_screenshot.h"
#include "platform/runtime/screen.h"
#include "platform/screen/screen_source.h"

extern char** environ;

namespace {

// Photo-like noise over the whole output: what PNG compresses badly.
class NoiseWindow : public QRasterWindow {
 public:
  NoiseWindow() {
    const QSize size(platform::Screen::PixelWidth(), platform::Screen::PixelHeight());
    picture_ = QImage(size, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>(state >> 27) - 16;
        const auto channel = [&](int base) { return std::clamp(base + grain, 0, 255); };
        picture_.setPixel(x, y,
                          qRgb(channel(x * 255 / size.width()), channel(y * 255 / size.height()),
                               channel(128 + (x - y) % 64)));
      }
    }
    showFullScreen();
    // Until the compositor has shown it.
    for (int i = 0; i < 100; ++i) QGuiApplication::processEvents(QEventLoop::AllEvents, 10);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
  }

 private:
  QImage picture_;
};

bool onWayland(benchmark::State& state) {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    static NoiseWindow noise;
    return true;
  }
  state.SkipWithError("needs a Wayland desktop with the desktop portal (scripts/start-wayland)");
  return false;
}

void BM_PortalGrab(benchmark::State& state) {
  if (!onWayland(state)) return;
  const int width = platform::Screen::PixelWidth(), height = platform::Screen::PixelHeight();
  const std::unique_ptr<platform::ScreenSource> source = platform::MakeScreenSourceOfThisRun();
  for (auto _ : state) {
    const platform::Picture picture =
        Capture::GrabWindowArea(*source, source->DesktopWindow(), false, 0, 0, width, height);
    if (picture.Width() != width) state.SkipWithError("the portal capture failed");
    benchmark::DoNotOptimize(picture.Handle());
  }
  state.SetLabel(QStringLiteral("%1 x %2 through %3")
                     .arg(width)
                     .arg(height)
                     .arg(source->Name())
                     .toStdString());
}
BENCHMARK(BM_PortalGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

// grim writing the output to a file, as the portal's backend runs it.
bool grim(const char* type, const std::string& file) {
  std::vector<std::string> words{"grim", "-t", type, file};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  return posix_spawnp(&pid, "grim", nullptr, nullptr, argv.data(), environ) == 0 &&
         waitpid(pid, &status, 0) == pid && status == 0;
}

void BM_Grim(benchmark::State& state, const char* type) {
  if (!onWayland(state)) return;
  const QTemporaryDir dir;
  const std::string file = dir.filePath(QStringLiteral("out.") + QLatin1String(type)).toStdString();
  for (auto _ : state)
    if (!grim(type, file)) state.SkipWithError("grim failed");
}
BENCHMARK_CAPTURE(BM_Grim, png, "png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Grim, ppm, "ppm")->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of a portal capture after the portal has answered: reading its
// PNG file into a picture.
void BM_ReadPortalFile(benchmark::State& state) {
  if (!onWayland(state)) return;
  const QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("out.png"));
  if (!grim("png", file.toStdString())) return state.SkipWithError("grim failed");
  for (auto _ : state) benchmark::DoNotOptimize(platform::portal::ReadScreenshotFile(file).bits());
}
BENCHMARK(BM_ReadPortalFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
