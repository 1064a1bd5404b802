#pragma once
// Test seam: the file that replaces its target only once complete, which the
// picture and JPEG writers save through, tested on its own.

#include "platform/imaging/detail/atomic_file.h"
