#pragma once
// Waiting on a real X server: pump events until a condition holds.

#include <functional>

namespace testsupport {

// Processes events until done() is true or the deadline passes; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// Processes events for the given time.
void pumpEvents(int ms);

}  // namespace testsupport
