#pragma once
// The window sway has focused, asked through its IPC socket ($SWAYSOCK), so
// that a source of the whole outputs can cut single windows out of them.

#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform::wayland {

struct FocusedWindow {
  int64_t id = 0;  // the compositor's node id
  // With its title bar and borders, in layout units of the desktop.
  QRect rect;
};

// True when the program runs on sway with its IPC socket named.
bool SwayIpcNamed();

// The focused window now; none when the focus is on no window (an empty
// workspace). Raises a RuntimeError when the socket does not answer in time.
std::optional<FocusedWindow> SwayFocusedWindow();

}  // namespace platform::wayland
