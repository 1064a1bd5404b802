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

// Rows first .. last - 1 of rowPixels pixels each, in bands of consecutive
// rows: rows(begin, end) runs once per band. Copying and converting frames is
// bound by memory, not by arithmetic: cores that each take a band finish in a
// fraction of the time, and fresh destination pages are faulted in by all of
// them at once. Below a band's worth of pixels the hand-over costs more than
// it saves, so small areas stay on the calling thread.
void RunRowsInParallel(int first, int last, int rowPixels,
                       const std::function<void(int begin, int end)>& rows);

}  // namespace platform::bands
