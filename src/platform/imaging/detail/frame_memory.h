#pragma once
// Platform-internal: frame-sized memory kept ready between uses. Touching a
// frame's worth of fresh memory costs more than the grab or the conversion
// that needs it, so blocks are kept once used; when the program has been idle
// for a few seconds they go back to the system.

namespace platform::frame_memory {

// Each keeper of blocks says once how its spare blocks are let go.
void addTrim(void (*trim)());
// A block was taken or given back: the idle clock starts again. Only the
// GUI thread of a running application has that clock.
void noteUse();

}  // namespace platform::frame_memory
