#pragma once
// Platform-internal: one JPEG file encoded on several threads. The picture is
// cut into strips of whole MCU rows, each strip is encoded on its own, and the
// strips' entropy-coded data are joined behind one header with a restart
// marker between them, which resets the decoder's state exactly as a new
// strip's encoder started from it.

#include <QByteArray>
#include <cstdint>

namespace platform::jpeg {

// Pixels as the encoder reads them in place, top row first.
struct Rows {
  const uint8_t* bits;
  int width, pitch, count, pixelFormat;  // pixelFormat: a TurboJPEG TJPF_ value
};

// The whole file; empty when the encoder failed. `subsampling` is a TJSAMP_
// value, `quality` 1..100. `threads` caps the strips (0: one per core).
QByteArray EncodeInStrips(const Rows& rows, int subsampling, int quality, int threads = 0);

}  // namespace platform::jpeg
