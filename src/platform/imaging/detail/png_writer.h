#pragma once
// Platform-internal: a PNG file compressed on several cores. The rows are cut
// into strips; each strip is filtered and deflated on its own and ends on a
// byte boundary, so that the strips' data follow one another as one zlib
// stream, whose checksum is combined from the strips' own.

#include <QByteArray>
#include <QImage>
#include <vector>

namespace platform::png {

// Whether the writer keeps every pixel of an image in this format exactly:
// colours of up to 8 bits a channel, with or without alpha. Palette, grey and
// deeper pictures are the toolkit writer's.
bool Holds(const QImage& image);

// The file in the order it is written: the signature and header, one chunk
// per strip, the end. Empty when `Holds(image)` is false or the image is null.
std::vector<QByteArray> Encode(const QImage& image);

}  // namespace platform::png
