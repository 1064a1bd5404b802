#pragma once
// The screen source of a desktop where only the desktop portal may read the
// screen (Wayland, and X11 programs under XWayland there): the whole desktop
// from the portal's screenshot, in device pixels.

#include <memory>

#include "platform/screen/screen_source.h"

namespace platform::portal {

std::unique_ptr<ScreenSource> makeScreenSource();

}  // namespace platform::portal
