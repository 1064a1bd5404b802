#pragma once
// The screen source of KWin: each output's exact pixels and the active window
// with its frame, through KWin's screenshot interface on the session bus,
// without the pointer. KWin answers only a program whose installed desktop
// file declares X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
// (matched by the path of the running executable against the file's Exec).

#include <memory>

#include "platform/screen/screen_source.h"

namespace platform::kwin {

std::unique_ptr<ScreenSource> makeScreenSource();

// True when KWin on the session bus lets this program take screenshots;
// asked without taking one.
bool KWinAdmitsScreenshots();

}  // namespace platform::kwin
