#pragma once
// Carrying out the command line: a capture without windows, delivered to a
// file, standard output and the clipboard. Every failure is one line on
// standard error, "pixorra: <what failed>: <why>".

#include <QString>

#include "cli/command_line.h"
#include "platform/imaging/picture.h"
#include "platform/screen/screen_source.h"

namespace cli {

// Runs the program with its windows (the same arguments): the rectangle
// overlay needs them, so a command that asks for it is handed over.
using WindowedRun = int (*)(int argc, char** argv);

// The command line after the program's name; returns the exit status.
int RunCommandLine(int argc, char** argv, WindowedRun withWindows);

// The area the request names, read off the source's screen now; the empty
// picture after reporting why not. The full screen is the primary monitor, as
// in the windowed program; a rectangle is chosen on the whole desktop.
platform::Picture CaptureArea(platform::ScreenSource& source, const CaptureRequest& request);

// Waits the request's delay before the screen is read.
void WaitForDelay(const CaptureRequest& request);

// Writes the picture wherever the request says; returns the exit status.
int Deliver(const platform::Picture& picture, const CaptureRequest& request);

// Writes "pixorra: <what>: <why>" to standard error.
void ReportFailure(const QString& what, const QString& why);

}  // namespace cli
