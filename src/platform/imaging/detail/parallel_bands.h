#pragma once
// Platform-internal: work split into bands that several cores run at once.

#include <functional>

namespace platform::bands {

// Runs band(0) .. band(count - 1), on this thread and on threads kept for the
// purpose, and returns once every band is done. Starting a thread costs tens
// of microseconds, as much as a band of a frame's conversion, so the threads
// stay for the next call; they sleep in between. Calls from several threads
// take turns.
void RunInParallel(int count, const std::function<void(int band)>& band);

}  // namespace platform::bands
