#pragma once
// Pixel transfer from a picture into memory laid out as a 24-bit bitmap.

#include <cstddef>
#include <cstdint>

#include "platform/imaging/picture.h"

namespace platform {

// Memory for pixels, released when it goes; empty when the memory is not
// there. Frame-sized blocks are mapped on their own, offered huge pages, and
// go back to the system as soon as they are released: faulted in by several
// cores at once, fresh pages cost a save little more than kept ones did, and
// a kept block would stay resident beside the picture until the program
// idles.
class PixelMemory {
 public:
  PixelMemory() = default;
  explicit PixelMemory(size_t bytes);  // zeroed
  ~PixelMemory();
  PixelMemory(PixelMemory&& other) noexcept;
  PixelMemory& operator=(PixelMemory&& other) noexcept;
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void release();
  void* mapping_ = nullptr;  // set when mapped, else data_ came from calloc
  size_t mappedBytes_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Copies the area (srcLeft, srcTop, width, height) of the picture into a
// buffer of bufferWidth x bufferHeight pixels: 3 bytes each in the order blue,
// green, red, rows `stride` bytes apart and lying bottom row first. The area
// lands at the buffer's top-left; what falls outside the picture or the
// buffer is left as it was. Pictures of any depth, palette pictures included,
// are converted on the way in a single pass over the pixels.
void BlitToBgrBottomUp(const Picture& picture, int srcLeft, int srcTop, int width, int height,
                       uint8_t* bits, int bufferWidth, int bufferHeight, int64_t stride);

}  // namespace platform
