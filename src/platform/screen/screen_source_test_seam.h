#pragma once
// Test seam: puts a source of the test's own in place of the active one.

#include <memory>

#include "platform/screen/screen_source.h"

namespace platform::testseam {

// Null goes back to the source chosen for the run.
void UseScreenSource(std::unique_ptr<ScreenSource> source);

}  // namespace platform::testseam
