#pragma once
// Platform-internal: JPEG files decoded through TurboJPEG, which refuses a
// progressive file of more than 500 scans instead of decoding each of them.
// A progressive file whose scans or coefficients would cost more than a
// second or a few hundred MiB at its size is refused before decoding.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace platform {

// The image in a JPEG file's bytes, as 32-bit RGB; a null image when the
// bytes are no readable JPEG or when sizeAllowed refuses the size the header
// gives (checked before any pixel is allocated). Throws std::bad_alloc when
// the pixels cannot be allocated.
QImage decodeJpeg(const QByteArray& bytes, bool (*sizeAllowed)(QSize));

}  // namespace platform
