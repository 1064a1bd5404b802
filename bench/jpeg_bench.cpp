// Saving a JPEG against its floor. BM_SaveJpeg is the save command's JPEG
// path: a cDIBSection from the picture, then WriteJpegFile at quality 90 to a
// file; kept_KiB is the anonymous memory the saves leave resident.
// BM_CommandLineJpeg is the command line's save of the same picture, the same
// encoder. BM_EncodeOnly is TurboJPEG alone on one thread encoding the
// picture's 24-bit bottom-up rows to memory with the same settings; its
// subsampling argument shows what the library layer's default costs against
// full colour resolution.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "output/dib_section.h"
#include "output/intel_jpeg_library.h"
#include "photo_like.h"
#include "platform/imaging/ijl.h"
#include "platform/imaging/jpeg_file.h"
#include "platform/imaging/picture_test_seam.h"

namespace {

// Made once per size: the pattern takes longer to draw than to encode.
const platform::Picture& pictureOf(int width, int height) {
  static platform::Picture hd = platform::makePicture(bench::photoLikeImage(1920, 1080));
  static platform::Picture uhd = platform::makePicture(bench::photoLikeImage(3840, 2160));
  return width == 3840 && height == 2160 ? uhd : hd;
}

// Resident anonymous memory of the process in KiB.
double residentAnonKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').first().toDouble();
  }
  return 0;
}

enum SaveKind { kNewFile, kReplacing };

// The third argument: kNewFile saves under a new name each time (the usual
// save); kReplacing replaces the same file (an answered overwrite question),
// which waits for the new data to reach the disk before the old file goes.
void BM_SaveJpeg(benchmark::State& state) {
  const platform::Picture& picture = pictureOf(int(state.range(0)), int(state.range(1)));
  const auto kind = SaveKind(state.range(2));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.jpg"));
  qint64 bytes = 0;
  const double residentBefore = residentAnonKiB();
  for (auto _ : state) {
    if (kind != kReplacing) {
      state.PauseTiming();
      QFile::remove(path);
      state.ResumeTiming();
    }
    cDIBSection section;
    section.CreateFromPicture(picture);
    if (!mIntelJPEGLibrary::WriteJpegFile(section, path, 90)) {
      state.SkipWithError("the JPEG was not written");
      break;
    }
  }
  state.counters["kept_KiB"] = residentAnonKiB() - residentBefore;
  bytes = QFileInfo(path).size();
  state.counters["file_bytes"] = double(bytes);
  state.SetLabel(kind == kReplacing ? "replacing a file" : "new file");
}

void BM_CommandLineJpeg(benchmark::State& state) {
  const platform::Picture& picture = pictureOf(int(state.range(0)), int(state.range(1)));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.jpg"));
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(path);
    state.ResumeTiming();
    platform::SaveJpegPicture(picture, path, 90);
  }
  state.counters["file_bytes"] = double(QFileInfo(path).size());
}

struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TjFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

int tjSubsamplingOf(platform::IJL_SUBSAMPLING choice) {
  switch (choice) {
    case platform::IJL_444:
      return TJSAMP_444;
    case platform::IJL_422:
      return TJSAMP_422;
    case platform::IJL_420:
      return TJSAMP_420;
  }
  return TJSAMP_420;
}

void BM_EncodeOnly(benchmark::State& state) {
  const platform::Picture& picture = pictureOf(int(state.range(0)), int(state.range(1)));
  const auto subsampling = platform::IJL_SUBSAMPLING(state.range(2));
  cDIBSection section;  // the same rows the save hands over, made once
  section.CreateFromPicture(picture);
  const std::unique_ptr<void, TjDestroy> encoder(tjInitCompress());
  const int tjSamp = tjSubsamplingOf(subsampling);
  const unsigned long capacity = tjBufSize(section.Width(), section.Height(), tjSamp);
  const std::unique_ptr<unsigned char, TjFree> buffer(tjAlloc(int(capacity)));
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* out = buffer.get();
    size = capacity;
    if (tjCompress2(encoder.get(), section.DIBSectionBitsPtr(), section.Width(),
                    section.BytesPerScanLine(), section.Height(), TJPF_BGR, &out, &size, tjSamp, 90,
                    TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC) != 0) {
      state.SkipWithError(tjGetErrorStr2(encoder.get()));
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["file_bytes"] = double(size);
  state.SetLabel(subsampling == platform::IJL_444   ? "4:4:4"
                 : subsampling == platform::IJL_422 ? "4:2:2"
                                                    : "4:2:0");
}

}  // namespace

BENCHMARK(BM_SaveJpeg)
    ->Args({1920, 1080, kNewFile})
    ->Args({3840, 2160, kNewFile})
    ->Args({1920, 1080, kReplacing})
    ->Args({3840, 2160, kReplacing})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandLineJpeg)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly)
    ->Args({1920, 1080, platform::IJL_DEFAULT_SUBSAMPLING})
    ->Args({3840, 2160, platform::IJL_DEFAULT_SUBSAMPLING})
    ->Args({1920, 1080, platform::IJL_444})
    ->Args({3840, 2160, platform::IJL_444})
    ->Unit(benchmark::kMillisecond);

namespace {
void BM_CreateFromPicture(benchmark::State& state) {
  const platform::Picture& picture = pictureOf(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    cDIBSection section;
    section.CreateFromPicture(picture);
    benchmark::DoNotOptimize(section.DIBSectionBitsPtr());
  }
}
}  // namespace
BENCHMARK(BM_CreateFromPicture)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
