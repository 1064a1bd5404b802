#pragma once
// The application object: identity, version and where the program lives.

#include <QString>
#include <functional>

#include "platform/core/version.h"
#include "platform/imaging/picture.h"

namespace platform {

namespace App {
QString Title();  // "Tessavine Software's Pixorra"
QString Path();   // folder of the executable, no trailing separator
// Folder of the program's read-only data (help pages, artwork): the installed
// data folder when it exists, else the folder of that name beside the executable.
QString DataPath(const QString& folder);
Picture Icon();  // the program's icon; empty when its picture is missing

// Creates the GUI runtime, runs entry once, then the event loop until the
// last loaded window is gone. Returns the process exit code.
int Run(int argc, char** argv, const std::function<void()>& entry);
// Work the program would otherwise do after the first window's wait, done
// while that window is up: run once, shortly after it is painted. An error
// it raises is dropped; the work meets it again when it is really done.
void PrepareInAdvance(std::function<void()> prepare);
// Ends the program at once: every window closes without its closing handlers.
void End();
}  // namespace App

// The maker's web site (scheme and host): $PIXORRA_SITE_URL when set, else
// the built-in value.
QString MakerSiteUrl();

}  // namespace platform
