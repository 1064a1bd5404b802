#pragma once
// Window state changes that finish before the call returns: the window
// manager carries out a change of state in its own time.

#include "platform/runtime/form.h"

namespace platform {

// Sets the normal window state and returns once the window manager has put a
// minimised or maximised window back in its normal size and place, handling
// events meanwhile (at most timeoutMs).
void RestoreNormalState(Form& form, int timeoutMs = 2000);

}  // namespace platform
