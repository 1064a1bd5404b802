#pragma once
// Artwork built into the program, shown at the scale its texts follow: the
// twips scale, 1 at 15 twips per pixel (1.5 at 144 DPI, 1.875 at 192). Beside
// a picture of its design size, "name.ext", the resources hold the sizes
// drawn for larger scales as "name-WxH.ext", so that a high-DPI screen gets
// pictures drawn at its size rather than small ones blown up.

#include <QString>

#include "platform/imaging/picture.h"

namespace platform {

// A design size in pixels (at 15 twips per pixel) at the screen's scale.
int ScaledPixels(int designPixels);

// The resource's picture at the screen's scale: the one drawn at that size,
// else the nearest larger one made smaller (the largest made larger where
// none is large enough). Raises 53 when the resource is missing.
Picture LoadArtwork(const QString& resource);

}  // namespace platform
