// The windowed program, loaded by the executable for a run with windows: the
// program as it starts without arguments, and the command line's rectangle
// capture, which needs the overlay.
#include "app/start_application.h"
#include "cli/rectangle_command.h"

extern "C" __attribute__((visibility("default"))) int pixorra_run_windowed(int argc, char** argv) {
  if (argc < 2) return basGeneral::RunApplication(argc, argv);
  return cli::RunRectangleCommand(argc, argv);
}
