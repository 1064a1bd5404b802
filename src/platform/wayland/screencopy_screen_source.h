#pragma once
// The screen source of a wlroots compositor (sway and its kin): each output's
// own pixels copied by the compositor into memory of the program's, through
// its screencopy protocol, without the pointer.

#include <memory>

#include "platform/screen/screen_source.h"

namespace platform::wayland {

std::unique_ptr<ScreenSource> makeScreenSource();

// True when $WAYLAND_DISPLAY's compositor offers the screencopy protocol.
bool CompositorCopiesOutputs();

// $WAYLAND_DISPLAY's outputs as wl_output and xdg-output describe them, in
// device pixels: each at its true scale (1.5, where the compositor announces
// 2), placed at the largest scale of the layout; none where there is no
// Wayland display.
Desktop CompositorOutputs();

}  // namespace platform::wayland
