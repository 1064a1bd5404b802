#pragma once

namespace basGeneral {

// Puts the handlers that the capture, output and support folders define into
// the main window's command table. Runs before the main window is first used.
void WireMainWindowCommands();

}  // namespace basGeneral
