#pragma once
// Pixel transfer from a picture into memory laid out as a 24-bit bitmap.

#include <cstdint>

#include "platform/picture.h"

namespace platform {

// Copies the area (srcLeft, srcTop, width, height) of the picture into a
// buffer of bufferWidth x bufferHeight pixels: 3 bytes each in the order blue,
// green, red, rows `stride` bytes apart and lying bottom row first. The area
// lands at the buffer's top-left; what falls outside the picture or the
// buffer is left as it was. Pictures of any depth, palette pictures included,
// are converted on the way in a single pass over the pixels.
void BlitToBgrBottomUp(const Picture& picture, int srcLeft, int srcTop, int width, int height,
                       uint8_t* bits, int bufferWidth, int bufferHeight, int64_t stride);

}  // namespace platform
