#pragma once
// Platform-internal: one JPEG file encoded on several threads. The picture is
// cut into strips of whole MCU rows, each strip is encoded on its own, and the
// strips' entropy-coded data are joined behind one header with a restart
// marker between them, which resets the decoder's state exactly as a new
// strip's encoder started from it.

#include <QByteArray>
#include <cstdint>

namespace platform::jpeg {

// Pixels as the encoder reads them in place: `bits` is the first row in
// memory, the image's top row, or its bottom row where `bottomUp` is set.
struct Rows {
  const uint8_t* bits;
  int width, pitch, count, pixelFormat;  // pixelFormat: a TurboJPEG TJPF_ value
  bool bottomUp = false;
};

// The whole file, in one strip per core; empty when the encoder failed.
// `subsampling` is a TJSAMP_ value, `quality` 1..100. A TurboJPEG compressor
// given as `encoder` serves the first strip, saving the making of one.
QByteArray EncodeInStrips(const Rows& rows, int subsampling, int quality, void* encoder = nullptr);

}  // namespace platform::jpeg
