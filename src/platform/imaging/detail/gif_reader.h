#pragma once
// Platform-internal: the first picture of a GIF file, drawn on the file's
// logical screen as a viewer shows it, 32-bit RGB (with alpha where the
// picture leaves parts of the screen transparent).

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace platform {

// A null image when the bytes are no readable GIF or when sizeAllowed refuses
// the logical screen or the first picture (both are checked before any pixel
// is allocated). Throws std::bad_alloc when the pixels cannot be allocated.
QImage decodeGif(const QByteArray& bytes, bool (*sizeAllowed)(QSize));

}  // namespace platform
