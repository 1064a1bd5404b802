#pragma once

#include "platform/screen/screen_source.h"

namespace basGeneral {
inline constexpr int kLocStartApplication = 64;
// The windowed program's run: owns the screen source every capture of the run
// reads from, shows the splash and runs until the last window is gone.
// Returns the process exit code.
int RunApplication(int argc, char** argv);
// The program's entry: shows the splash window and returns; the captures read
// from `source`, which outlives every window.
void StartApplication(platform::ScreenSource& source);
}  // namespace basGeneral
