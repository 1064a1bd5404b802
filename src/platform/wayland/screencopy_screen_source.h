#pragma once
// The screen source of a wlroots compositor (sway and its kin): each output's
// own pixels copied by the compositor into memory of the program's, through
// its screencopy protocol, without the pointer.

#include <memory>
#include <optional>

#include "platform/screen/screen_source.h"

namespace platform::wayland {

std::unique_ptr<ScreenSource> makeScreenSource();

// True when $WAYLAND_DISPLAY's compositor offers the screencopy protocol.
bool CompositorCopiesOutputs();

// The outputs of $WAYLAND_DISPLAY's compositor, from wl_output's mode and
// xdg-output's logical place: each at its true scale (1.5, where the
// compositor announces 2), placed at the largest scale of the layout.
// Nullopt without a Wayland display or outputs.
std::optional<Desktop> CompositorOutputs();

}  // namespace platform::wayland
