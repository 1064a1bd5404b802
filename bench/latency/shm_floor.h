#pragma once
// The grab's floor on the benchmark's desktop: one MIT-SHM GetImage of the
// whole screen into a segment attached and touched on both sides before the
// clock runs.

#include <map>
#include <string>
#include <vector>

#include "latency/desktop.h"

namespace latency {

// Adds a few timed transfers into samples["floor: SHM transfer of the screen
// into a touched segment"]; nothing when the server cannot share memory.
void measureShmFloor(Desktop& desktop, std::map<std::string, std::vector<double>>& samples);

}  // namespace latency
