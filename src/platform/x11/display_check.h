#pragma once
// Whether the toolkit can start on the X11 display it is pointed at. Qt ends
// the process with an abort and a hint to reinstall when no X server answers,
// and paints nothing (then crashes) on a default screen with a colour palette.

#include <QString>

namespace platform::x11 {

// One line that says what is wrong with the display the program would start
// on; empty when it is usable or when the program does not start on X11.
QString UnusableDisplay();

}  // namespace platform::x11
