#pragma once
// The command line's rectangle capture, which needs the program's windows:
// the frozen screen on the overlay, then the selection where the command says.

namespace cli {

// The whole command line (program name first), already known to ask for a
// rectangle; returns the exit status. Escape or a double click on the
// overlay cancels: status 1, nothing written.
int RunRectangleCommand(int argc, char** argv);

}  // namespace cli
