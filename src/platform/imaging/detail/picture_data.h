#pragma once
// Platform-internal view of a picture's pixels.

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/imaging/picture.h"

namespace platform {

struct PictureData {
  // The pixels, in the format they were made in. The same pixels may move
  // from a grab's memory into the program's own (MoveOutOfGrabMemory), on
  // the GUI thread, between uses.
  mutable QImage image;
  std::vector<uint32_t> palette;      // 0xRRGGBB colour map of a palette display
  uint64_t serial = 0;                // unique among the pictures of this run; never 0
  mutable bool inGrabMemory = false;  // the pixels lie in memory kept for grabs
};

// Wraps an image in a new picture; a null or zero-sized image gives the empty one.
Picture makePicture(QImage image, std::vector<uint32_t> palette = {});
// The same for an image whose pixels lie in memory kept for grabs.
Picture makeGrabPicture(QImage image, std::vector<uint32_t> palette);

// What LoadPicture makes of a file's bytes, with the same errors (the
// fuzzers' way in).
Picture PictureOfFileBytes(QByteArray bytes);

}  // namespace platform
