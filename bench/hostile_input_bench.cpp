// Hostile input against its floor. BM_OpenJpeg opens JPEG files of at most
// 1 MB built to cost the most (kKinds): progressive pictures whose last scan
// repeats, refused or opened, and a plain 8192 x 8192 picture; each reports
// the growth of the peak resident size in one open. BM_DecodeOnly is TurboJPEG
// alone decoding the files that open into a buffer it reuses, their floor. BM_NewsNotice shows the
// most news the notice takes, 64 KiB, as one word and as short lines, laid out on screen.
// BM_PortalAnswerLargest reads the largest picture a desktop portal's answer may
// be, a flat 16384 x 16384 PNG, and reports the peak growth against the 32-bit
// bitmap it becomes: 1.0 is the bitmap alone, 2.0 a whole conversion copy.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/portal/portal_screenshot.h"
#include "platform/runtime/forms.h"
#include "support/frm_new_release.h"

namespace {

// Side, total scans (0: baseline).
struct JpegKind {
  int side;
  int scans;
};
constexpr JpegKind kKinds[] = {
    {8192, 500},   // up to the decoder's own limit
    {8192, 2000},  // past it
    {7296, 18},    // the dearest progressive file still opened
    {8192, 0},     // baseline
};

// A flat picture, so that the file stays small; a progressive one's last
// scan comes again until the file holds `scans`.
QByteArray jpegOf(JpegKind kind) {
  QImage image(kind.side, kind.side, QImage::Format_RGB32);
  image.fill(qRgb(40, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(kind.scans > 0);
  writer.write(image);
  if (kind.scans == 0) return bytes;
  const int written = int(bytes.count(QByteArrayView("\xff\xda", 2)));
  const qsizetype lastScan = bytes.lastIndexOf(QByteArrayView("\xff\xda", 2));
  const QByteArray scan = bytes.mid(lastScan, bytes.size() - 2 - lastScan);
  QByteArray hostile = bytes.left(bytes.size() - 2);
  for (int i = written; i < kind.scans; ++i) hostile += scan;
  return hostile + QByteArray("\xff\xd9", 2);
}

const QByteArray& cachedJpeg(int64_t kind) {
  static const QByteArray files[] = {jpegOf(kKinds[0]), jpegOf(kKinds[1]), jpegOf(kKinds[2]),
                                     jpegOf(kKinds[3])};
  return files[kind];
}

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

void BM_OpenJpeg(benchmark::State& state) {
  const QByteArray& bytes = cachedJpeg(state.range(0));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("hostile.jpg"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  file.close();
  long peakGrowthKiB = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // peak := current
    const long before = statusKiB("VmRSS:");
    try {
      benchmark::DoNotOptimize(platform::LoadPicture(path).Handle());
    } catch (const platform::RuntimeError&) {
    }
    peakGrowthKiB = std::max(peakGrowthKiB, statusKiB("VmHWM:") - before);
  }
  state.counters["file_KB"] = double(bytes.size()) / 1000;
  state.counters["peak_MiB"] = double(peakGrowthKiB) / 1024;
}
BENCHMARK(BM_OpenJpeg)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_DecodeOnly(benchmark::State& state) {
  const QByteArray& bytes = cachedJpeg(state.range(0));
  const int side = kKinds[state.range(0)].side;
  std::vector<unsigned char> pixels(size_t(side) * side * 4);
  tjhandle decoder = tjInitDecompress();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(bytes.constData()),
                      static_cast<unsigned long>(bytes.size()), pixels.data(), side, side * 4, side,
                      TJPF_BGRX, TJFLAG_LIMITSCANS));
  }
  tjDestroy(decoder);
}
BENCHMARK(BM_DecodeOnly)
    ->ArgName("kind")
    ->DenseRange(2, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_NewsNotice(benchmark::State& state) {
  constexpr int kMostNews = 64 * 1024;
  QString news;
  if (state.range(0) == 0) {
    news = QString(kMostNews, QLatin1Char('x'));
  } else {
    while (news.size() + 16 < kMostNews)
      news += QStringLiteral("Fixed: item %1\n").arg(news.size());
  }
  for (auto _ : state) {
    auto& notice = platform::Forms::Get<frmNewRelease>();
    notice.Load();
    notice.txtNewVersion.SetText(news);
    notice.Show();
    QApplication::processEvents();
    QApplication::processEvents();
    state.PauseTiming();
    platform::Forms::DiscardAll();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NewsNotice)->ArgName("lines")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PortalAnswerLargest(benchmark::State& state) {
  constexpr int kSide = platform::portal::kMaxDesktopSide;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("answer.png"));
  {
    QImage flat(kSide, kSide, QImage::Format_RGB32);
    flat.fill(qRgb(40, 120, 200));
    if (!flat.save(path, "png")) return state.SkipWithError("cannot write the PNG");
  }
  long peakGrowthKiB = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // peak := current
    const long before = statusKiB("VmRSS:");
    benchmark::DoNotOptimize(platform::portal::ReadScreenshotFile(path).constBits());
    peakGrowthKiB = std::max(peakGrowthKiB, statusKiB("VmHWM:") - before);
  }
  const double bitmapKiB = double(kSide) * kSide * 4 / 1024;
  state.counters["file_KB"] = double(QFileInfo(path).size()) / 1000;
  state.counters["peak_per_bitmap"] = double(peakGrowthKiB) / bitmapKiB;
}
BENCHMARK(BM_PortalAnswerLargest)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
