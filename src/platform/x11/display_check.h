#pragma once
// Whether the toolkit can start on the X11 display it is pointed at. Qt ends
// the process with an abort and a hint to reinstall when no X server answers,
// and paints nothing (then crashes) on a default screen with a colour palette.

#include <QString>

struct xcb_connection_t;

namespace platform::x11 {

// Looks at the display the program would start on and stays connected to it
// until destroyed: a server resets when its last client leaves, and the
// toolkit, connecting next, would find it gone for a moment.
class DisplayCheck {
 public:
  DisplayCheck();
  ~DisplayCheck();
  DisplayCheck(const DisplayCheck&) = delete;
  DisplayCheck& operator=(const DisplayCheck&) = delete;

  // One line that says what is wrong with the display; empty when it is
  // usable or when the program does not start on X11.
  QString Problem() const { return problem_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  QString problem_;
};

}  // namespace platform::x11
