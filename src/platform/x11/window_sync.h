#pragma once
// Waiting for the window manager. On X11 a change of a window's state is a
// request that the manager carries out in its own time; these say when it has.
// Windows are the toolkit's native ids; without an X11 display nothing waits.

#include <cstdint>

namespace platform::x11 {

using NativeWindow = uint32_t;

// What the window manager says about a top-level window.
struct ManagedState {
  bool maximised = false, minimised = false;
};

// Reads the manager's state of one window, as often as asked.
class ManagedStateReader {
 public:
  explicit ManagedStateReader(NativeWindow window);
  ManagedState read() const;

 private:
  NativeWindow window_;
  uint32_t state_ = 0, vert_ = 0, horz_ = 0, hidden_ = 0;  // atoms; 0 is none
};

// True when the program runs on an X11 display.
bool OnX11();

// Returns once the window, and the frame the window manager put around it, are
// off the screen (at most timeoutMs).
void WaitUntilUnmapped(NativeWindow window, int timeoutMs);

// Returns once the window is on the screen and, unless it bypasses the window
// manager, in the manager's stacking order (at most timeoutMs): until then the
// manager may still put it above windows raised after it was shown.
void WaitUntilMapped(NativeWindow window, bool bypassesManager, int timeoutMs);

// Marks a mapped dialog transient for its owner: the window manager then keeps
// it in front of the owner, even when the owner is raised later.
void SetTransientFor(NativeWindow dialog, NativeWindow owner);

}  // namespace platform::x11
