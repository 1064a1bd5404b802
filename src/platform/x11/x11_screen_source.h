#pragma once
// The screen source of an X11 display: windows read off their root through
// the toolkit's connection, in the display's own pixel format.

#include <memory>

#include "platform/screen/screen_source.h"

namespace platform::x11 {

std::unique_ptr<ScreenSource> makeScreenSource();

}  // namespace platform::x11
