#pragma once
// The pixels of a redacted area, made from its average colour and a random
// seed alone: nothing of what was there survives into them, so no reader can
// recover it, yet Mosaic and Blur still look like the usual redactions.

#include <cstdint>
#include <vector>

#include "annotate/marks.h"

namespace annotate {

// width × height opaque pixels (0xFFRRGGBB), row after row. Solid is `colour`.
std::vector<uint32_t> RedactionPixels(RedactionLook look, int width, int height, Rgb average,
                                      Rgb colour, uint64_t seed);

uint64_t NewRedactionSeed();

}  // namespace annotate
