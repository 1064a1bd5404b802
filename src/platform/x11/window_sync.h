#pragma once
// Window state changes that finish before the call returns. On X11 a change
// of state is a request that the window manager carries out in its own time.

#include "platform/runtime/form.h"

namespace platform {

// Sets the normal window state and returns once the window manager has put a
// minimised or maximised window back in its normal size and place, handling
// events meanwhile (at most timeoutMs).
void RestoreNormalState(Form& form, int timeoutMs = 2000);

// Returns once the window, and the frame the window manager put around it, are
// off the screen (at most timeoutMs): hiding a managed window is a request too.
void WaitUntilUnmapped(const FormWindow& window, int timeoutMs = 1000);

}  // namespace platform
