#pragma once
// The user's well-known folders, as the desktop names them.

#include <QString>

namespace platform {

// The folder for pictures: the XDG user directory PICTURES, as
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) names it, when that is
// an existing folder; else the home folder.
QString UserPicturesFolder();

}  // namespace platform
