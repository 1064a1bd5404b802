#pragma once
// Printing a form's image on the system's default printer, with no dialog.

#include "platform/runtime/form.h"

namespace platform {

// Prints the form's client area as it would appear on the screen (background
// colour, background picture and controls) on the default printer. The image
// keeps the physical size it has on the screen (its pixels at the screen's
// logical DPI) and starts at the top-left of the printable area; an image too
// large for that area is scaled down to fit it, keeping its proportions. The
// job is named "Pixorra" and the call returns once the print service has
// accepted it.
//
// Raises 482 (printer error) when there is no printer, no default printer, the
// print service does not answer, or the printer does not take the job; nothing
// is printed then.
void PrintForm(Form& form);

}  // namespace platform
