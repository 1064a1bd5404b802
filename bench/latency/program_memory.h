#pragma once
// What a process keeps resident, read from /proc.

#include <sys/types.h>

#include <cstddef>

namespace latency {

// The resident set now (VmRSS).
size_t residentBytes(pid_t pid);
// The resident part of the frame-sized mappings (half a frame and up) that
// are anonymous or shared with the X server and hold a sixteenth of a frame
// or more: the pictures, and the memory kept ready for them.
size_t frameSizedResidentBytes(pid_t pid, size_t frameBytes);

}  // namespace latency
