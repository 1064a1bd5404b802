#pragma once
// Waiting on a real X server: pump events until a condition holds.

#include <functional>

namespace testsupport {

// A deadline for something a test waits for, stretched for a slow or busy
// machine: ms times PIXORRA_TEST_TIME_SCALE when set, else three times the
// machine's load per core (at least three). Waits end on the event itself, so
// a generous deadline costs nothing when all is well.
int scaledMs(int ms);

// Processes events until done() is true or the deadline (scaled as above)
// passes; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// Processes events for the given time.
void pumpEvents(int ms);

}  // namespace testsupport
