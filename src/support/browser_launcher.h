#pragma once
// basGeneral's browser launcher: the help pages in the desktop's browser.

#include <QString>

namespace basGeneral {

inline constexpr int kLocOpenInBrowser = 65;

// Opens `page` of the help folder in the browser associated with HTML pages.
// Failures are told to the user; nothing is returned.
void OpenInBrowser(const QString& page);

}  // namespace basGeneral
