#pragma once
// A picture written as a JPEG file straight from its pixels: a screen
// picture's 32-bit rows go to the encoder as they are, with no 24-bit copy.

#include <QString>

#include "platform/imaging/picture.h"

namespace platform {

// Quality 1..100 at the JPEG library's default subsampling. An existing file
// is replaced only once the new one is complete; raises 75 with the system's
// reason when the file cannot be written, 481 for the empty picture.
void SaveJpegPicture(const Picture& picture, const QString& path, int quality);

}  // namespace platform
