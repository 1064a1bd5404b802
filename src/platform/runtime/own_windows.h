#pragma once
// What the program's shown windows looked like, to tell whether a picture of
// the screen still holds one of them: a compositor may show a window it was
// told to hide until its next frame, and says nothing when that frame is out.

#include <memory>

#include "platform/imaging/picture.h"

namespace platform {

class OwnWindowsLook {
 public:
  // Taken from the program's windows shown now, before they hide.
  static OwnWindowsLook OfShownWindows();
  // True when the picture of the screen shows any of them.
  bool SeenIn(const Picture& screen) const;
  // Lets the compositor show a frame (at 60 frames a second) before the screen
  // is read again; the program's events are handled meanwhile.
  static void WaitForAFrame();
  static constexpr int kFrameMs = 17;

 private:
  struct Strips;  // a short run of each window's pixels
  std::shared_ptr<const Strips> strips_;
};

}  // namespace platform
