/*
 * Encodes a picture on several threads by cutting it into horizontal strips, making each strip a
 * complete JPEG file of its own and splicing the results into one. EncodeInStrips picks strip
 * heights that are whole MCU rows, encode runs once per strip, and join keeps the first strip's
 * header and puts restart markers between the strips' entropy-coded data. The splice works because
 * a decoder resets its prediction at a restart marker, just as each strip's encoder began afresh.
 * When the picture can't be cut, or the strips don't fit together, the whole picture is encoded in
 * one go.
 */
#include "platform/imaging/detail/jpeg_strips.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/imaging/detail/parallel_bands.h"

namespace platform::jpeg {
namespace {

constexpr int kMaxRestartInterval = 0xFFFF;  // MCUs, a 16-bit field
constexpr int kMaxThreads = 16;
constexpr uint8_t kMarker = 0xFF, kSof0 = 0xC0, kSos = 0xDA, kEoi = 0xD9, kRst0 = 0xD0, kDri = 0xDD;

// Owns a buffer that TurboJPEG allocated, hence tjFree; null bytes with size 0 mean the encode
// failed.
struct Encoded {
  struct Free {
    void operator()(unsigned char* p) const { tjFree(p); }
  };
  std::unique_ptr<unsigned char, Free> bytes;
  unsigned long size = 0;
};

// With the given compressor, else with one of its own.
Encoded encode(const Rows& rows, int subsampling, int quality, void* given) {
  Encoded out;
  const std::unique_ptr<void, int (*)(tjhandle)> own(given ? nullptr : tjInitCompress(), tjDestroy);
  void* encoder = given ? given : own.get();
  if (!encoder) return out;
  unsigned char* bytes = nullptr;
  const int flags = rows.bottomUp ? TJFLAG_BOTTOMUP : 0;
  if (tjCompress2(encoder, rows.bits, rows.width, rows.pitch, rows.count, rows.pixelFormat, &bytes,
                  &out.size, subsampling, quality, flags) != 0) {
    tjFree(bytes);
    out.size = 0;
    return out;
  }
  out.bytes.reset(bytes);
  return out;
}

// Where a baseline file's frame height lies and where its scan's data begin.
struct Layout {
  size_t heightAt = 0;  // two bytes, big-endian
  size_t sosAt = 0;     // the start-of-scan marker
  size_t dataAt = 0;    // the first entropy-coded byte
};

std::optional<Layout> layoutOf(const Encoded& file) {
  const unsigned char* d = file.bytes.get();
  Layout layout;
  size_t pos = 2;  // after SOI
  while (pos + 4 <= file.size && d[pos] == kMarker) {
    const uint8_t marker = d[pos + 1];
    const size_t length = size_t(d[pos + 2]) << 8 | d[pos + 3];
    // Past the marker (2 bytes), the length (2) and the sample precision (1).
    if (marker == kSof0) layout.heightAt = pos + 5;
    if (marker == kSos) {
      layout.sosAt = pos;
      layout.dataAt = pos + 2 + length;
      // The two bytes kept for the end marker let join subtract them without wrapping below zero.
      if (layout.heightAt == 0 || layout.dataAt + 2 > file.size) return std::nullopt;
      return layout;
    }
    pos += 2 + length;
  }
  return std::nullopt;
}

// The strips share one header when their tables and frames agree in all
// but the height.
bool sameHeader(const Encoded& a, const Layout& la, const Encoded& b, const Layout& lb) {
  if (la.dataAt != lb.dataAt || la.heightAt != lb.heightAt) return false;
  const unsigned char *x = a.bytes.get(), *y = b.bytes.get();
  // Equal dataAt, already checked against both sizes by layoutOf, keeps these reads inside both
  // buffers.
  return std::equal(x, x + la.heightAt, y) &&
         std::equal(x + la.heightAt + 2, x + la.dataAt, y + la.heightAt + 2);
}

// Returns an empty array when a strip failed or its header differs from the first one's, which
// sends the caller to the single encode.
QByteArray join(const std::vector<Encoded>& strips, int height, int restartInterval) {
  std::vector<Layout> layouts;
  for (const Encoded& strip : strips) {
    const auto layout = strip.bytes ? layoutOf(strip) : std::nullopt;
    if (!layout) return {};
    layouts.push_back(*layout);
    if (!sameHeader(strips.front(), layouts.front(), strip, *layout)) return {};
  }
  const Layout& first = layouts.front();
  const unsigned char* head = strips.front().bytes.get();
  QByteArray file;
  size_t total = first.dataAt + 6;
  for (size_t i = 0; i < strips.size(); ++i) total += strips[i].size - layouts[i].dataAt + 2;
  file.reserve(qsizetype(total));
  file.append(reinterpret_cast<const char*>(head), qsizetype(first.sosAt));
  // The first strip's header holds only that strip's height; a full height of 1080 is written as
  // 04 38.
  file[qsizetype(first.heightAt)] = char(height >> 8);
  file[qsizetype(first.heightAt) + 1] = char(height & 0xFF);
  const char dri[] = {
      char(kMarker), char(kDri), 0, 4, char(restartInterval >> 8), char(restartInterval & 0xFF)};
  // The restart interval has to be defined before the scan it governs, so it goes in just ahead of
  // the start-of-scan segment.
  file.append(dri, sizeof dri);
  file.append(reinterpret_cast<const char*>(head + first.sosAt),
              qsizetype(first.dataAt - first.sosAt));
  for (size_t i = 0; i < strips.size(); ++i) {
    // Each strip's data, without its end-of-image marker.
    const unsigned char* data = strips[i].bytes.get() + layouts[i].dataAt;
    file.append(reinterpret_cast<const char*>(data),
                qsizetype(strips[i].size - layouts[i].dataAt - 2));
    // Restart markers count 0 to 7 and begin again, so the ninth strip is followed by RST0 if
    // another comes after it; the last strip gets the end-of-image marker.
    const uint8_t next = i + 1 < strips.size() ? uint8_t(kRst0 + i % 8) : kEoi;
    file.append(char(kMarker));
    file.append(char(next));
  }
  return file;
}

QByteArray bytesOf(const Encoded& file) {
  return QByteArray(reinterpret_cast<const char*>(file.bytes.get()), qsizetype(file.size));
}

}  // namespace

// The subsampling indexes TurboJPEG's MCU tables, so it must be a valid TJSAMP value, and there
// must be at least one row. The result is empty when the encoder fails.
QByteArray EncodeInStrips(const Rows& rows, int subsampling, int quality, void* encoder) {
  static const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  const int mcuHeight = tjMCUHeight[subsampling];
  const int mcuRows = (rows.count + mcuHeight - 1) / mcuHeight;
  const int mcusPerRow = (rows.width + tjMCUWidth[subsampling] - 1) / tjMCUWidth[subsampling];
  // A strip's MCUs make one restart interval, which a 16-bit field counts.
  const int stripCount = std::clamp(threads, 1, std::min(kMaxThreads, mcuRows));
  const int stripMcuRows = (mcuRows + stripCount - 1) / stripCount;
  if (stripCount == 1 || int64_t(stripMcuRows) * mcusPerRow > kMaxRestartInterval)
    return bytesOf(encode(rows, subsampling, quality, encoder));

  const int stripRows = stripMcuRows * mcuHeight;
  // Rounding up can leave fewer strips than stripCount: 17 MCU rows over 16 threads give 2 rows a
  // strip, so 9 strips, the last with one.
  std::vector<Encoded> strips(static_cast<size_t>((rows.count + stripRows - 1) / stripRows));
  bands::RunInParallel(int(strips.size()), [&](int i) {
    // Image rows first .. first + count - 1; bottom up, the last of them
    // comes first in memory.
    const int first = i * stripRows;
    Rows strip = rows;
    strip.count = std::min(stripRows, rows.count - first);
    // With 1080 rows in strips of 144, the top strip of a bottom-up picture starts at memory row
    // 936 and the last, 72 rows high, at row 0.
    const int firstInMemory = rows.bottomUp ? rows.count - first - strip.count : first;
    strip.bits = rows.bits + int64_t(firstInMemory) * rows.pitch;
    // A TurboJPEG handle can't serve two threads at once, so only the first strip borrows the
    // caller's; each band fills just its own element, which needs no lock.
    strips[size_t(i)] = encode(strip, subsampling, quality, i == 0 ? encoder : nullptr);
  });
  QByteArray file = join(strips, rows.count, stripMcuRows * mcusPerRow);
  return file.isEmpty() ? bytesOf(encode(rows, subsampling, quality, encoder)) : file;
}

}  // namespace platform::jpeg
