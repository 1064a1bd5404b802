#include "platform/imaging/detail/gif_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace platform {
namespace {

using Palette = std::array<QRgb, 256>;

struct Reader {
  const QByteArray& d;
  qsizetype pos = 0;

  bool has(qsizetype bytes) const { return pos + bytes <= d.size(); }
  int byte(qsizetype at) const { return uint8_t(d[at]); }
  int le16(qsizetype at) const { return byte(at) | byte(at + 1) << 8; }

  // A colour table of 2^(bits + 1) entries; colours past its end are black.
  bool readPalette(int flags, Palette& palette) {
    if (!(flags & 0x80)) return true;
    const int entries = 2 << (flags & 7);
    if (!has(3 * entries)) return false;
    for (int i = 0; i < entries; ++i, pos += 3) {
      palette[size_t(i)] = qRgb(byte(pos), byte(pos + 1), byte(pos + 2));
    }
    return true;
  }

  // The data sub-blocks from here to their terminator, run together.
  std::optional<std::vector<uint8_t>> subBlocks() {
    std::vector<uint8_t> data;
    while (has(1)) {
      const int length = byte(pos++);
      if (length == 0) return data;
      if (!has(length)) return std::nullopt;
      data.insert(data.end(), d.begin() + pos, d.begin() + pos + length);
      pos += length;
    }
    return std::nullopt;
  }
};

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int transparent = -1;  // the colour index that shows what lies behind
  Palette palette{};
};

// Where each decoded row of a frame goes: in file order, or in the four
// passes of an interlaced frame (every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1), of which small frames skip some.
class RowOrder {
 public:
  RowOrder(int height, bool interlaced) : height_(height), interlaced_(interlaced) {}
  int row() const { return row_; }
  void next() {
    if (!interlaced_) {
      ++row_;
      return;
    }
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    row_ += kStep[pass_];
    while (row_ >= height_ && pass_ < 3) row_ = kStart[++pass_];
  }

 private:
  const int height_;
  const bool interlaced_;
  int pass_ = 0;
  int row_ = 0;
};

// Draws the frame's pixels onto the canvas as its LZW data gives them; false
// for data that is not LZW. Data that ends early leaves the rest undrawn.
bool drawLzw(const std::vector<uint8_t>& data, int minimumCodeSize, const Frame& frame,
             QImage& canvas) {
  constexpr int kMostCodes = 4096;
  const int clear = 1 << minimumCodeSize, end = clear + 1;
  std::vector<uint16_t> prefix(kMostCodes);
  std::vector<uint8_t> suffix(kMostCodes), first(kMostCodes);
  std::vector<uint8_t> string(kMostCodes);
  for (int i = 0; i < clear; ++i) suffix[size_t(i)] = first[size_t(i)] = uint8_t(i);

  RowOrder rows(frame.height, frame.interlaced);
  // The canvas row the frame's current row lands on; null off the canvas.
  const auto canvasRow = [&]() -> QRgb* {
    const int y = frame.top + rows.row();
    return y < canvas.height() ? reinterpret_cast<QRgb*>(canvas.scanLine(y)) : nullptr;
  };
  QRgb* line = canvasRow();
  const int visible = std::clamp(canvas.width() - frame.left, 0, frame.width);
  int x = 0;
  const qint64 pixels = qint64(frame.width) * frame.height;
  qint64 drawn = 0;
  const auto draw = [&](const uint8_t* indices, int count) {
    for (int i = 0; i < count && drawn < pixels; ++i, ++drawn) {
      if (line && x < visible && indices[i] != frame.transparent) {
        line[frame.left + x] = frame.palette[indices[i]];
      }
      if (++x == frame.width) {
        x = 0;
        rows.next();
        line = canvasRow();
      }
    }
  };

  int codeSize = minimumCodeSize + 1, next = end + 1, previous = -1;
  uint32_t bits = 0;
  int bitCount = 0;
  size_t at = 0;
  while (drawn < pixels) {
    while (bitCount < codeSize && at < data.size()) {
      bits |= uint32_t(data[at++]) << bitCount;
      bitCount += 8;
    }
    if (bitCount < codeSize) return true;  // the data ends early
    const int code = int(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    bitCount -= codeSize;

    if (code == clear) {
      codeSize = minimumCodeSize + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code == end) return true;
    if (code > next || (previous < 0 && code >= clear)) return false;
    // The string of a code is spelled backwards through its prefixes; the
    // one code not yet in the table is the previous string and its first.
    int length = 0;
    int walk = code == next ? previous : code;
    if (code == next) string[kMostCodes - 1 - length++] = first[size_t(previous)];
    for (; walk >= clear; walk = prefix[size_t(walk)]) {
      string[kMostCodes - 1 - length++] = suffix[size_t(walk)];
    }
    string[kMostCodes - 1 - length++] = uint8_t(walk);
    draw(string.data() + kMostCodes - length, length);

    if (previous >= 0 && next < kMostCodes) {
      prefix[size_t(next)] = uint16_t(previous);
      suffix[size_t(next)] = uint8_t(walk);
      first[size_t(next)] = first[size_t(previous)];
      if (++next == 1 << codeSize && codeSize < 12) ++codeSize;
    }
    previous = code;
  }
  return true;
}

}  // namespace

QImage decodeGif(const QByteArray& bytes, bool (*sizeAllowed)(QSize)) {
  Reader in{bytes};
  if (!in.has(13) || !bytes.startsWith("GIF")) return QImage();
  QSize screen(in.le16(6), in.le16(8));
  Palette global{};
  for (QRgb& colour : global) colour = qRgb(0, 0, 0);
  in.pos = 13;
  if (!in.readPalette(in.byte(10), global)) return QImage();

  Frame frame;
  frame.palette = global;
  while (in.has(1)) {
    const int block = in.byte(in.pos++);
    if (block == 0x21) {  // an extension: only the graphic control matters
      if (!in.has(1)) return QImage();
      const int label = in.byte(in.pos++);
      const std::optional<std::vector<uint8_t>> data = in.subBlocks();
      if (!data) return QImage();
      if (label == 0xF9 && data->size() >= 4 && ((*data)[0] & 1)) frame.transparent = (*data)[3];
      continue;
    }
    if (block != 0x2C || !in.has(10)) return QImage();  // the trailer before a picture, or noise
    frame.left = in.le16(in.pos);
    frame.top = in.le16(in.pos + 2);
    frame.width = in.le16(in.pos + 4);
    frame.height = in.le16(in.pos + 6);
    const int flags = in.byte(in.pos + 8);
    frame.interlaced = flags & 0x40;
    in.pos += 9;
    if (!in.readPalette(flags, frame.palette) || !in.has(1)) return QImage();
    const int minimumCodeSize = in.byte(in.pos++);
    if (minimumCodeSize < 1 || minimumCodeSize > 8) return QImage();
    const std::optional<std::vector<uint8_t>> data = in.subBlocks();
    if (!data) return QImage();

    // A screen of no size is the picture's own.
    if (screen.isEmpty()) screen = QSize(frame.left + frame.width, frame.top + frame.height);
    const QSize picture(frame.width, frame.height);
    if (!sizeAllowed(screen) || !sizeAllowed(picture)) return QImage();
    const bool covers = frame.transparent < 0 && frame.left == 0 && frame.top == 0 &&
                        frame.width >= screen.width() && frame.height >= screen.height();
    QImage canvas(screen, covers ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (canvas.isNull()) throw std::bad_alloc();
    canvas.fill(covers ? qRgb(0, 0, 0) : 0u);
    if (!drawLzw(*data, minimumCodeSize, frame, canvas)) return QImage();
    return canvas;
  }
  return QImage();
}

}  // namespace platform
