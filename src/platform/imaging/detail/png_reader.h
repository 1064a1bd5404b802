#pragma once
// Platform-internal: PNG files decoded through libpng straight into a 32-bit
// picture. Decoding stops at the picture's last row: compressed data that
// runs on past it is never inflated.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace platform {

enum class PngAlpha { Keep, Drop };

// The picture in a PNG file's bytes: Format_ARGB32 when it has transparency
// and alpha is kept, else Format_RGB32. A null image when the bytes are no
// readable PNG or when sizeAllowed refuses the size the header gives (checked
// before any pixel is allocated). Throws std::bad_alloc when the pixels
// cannot be allocated.
QImage decodePng(const QByteArray& bytes, bool (*sizeAllowed)(QSize), PngAlpha alpha);

}  // namespace platform
