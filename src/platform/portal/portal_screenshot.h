#pragma once
// Platform-internal: a screenshot of the whole desktop through the desktop
// portal's Screenshot interface on the session bus, for desktops where an
// ordinary program cannot read the screen itself (Wayland).

#include <QDBusConnection>
#include <QImage>
#include <QString>

namespace platform::portal {

// The largest desktop a screenshot may show, each way, and the most bytes its
// file may hold: a picture of that size stored without compression.
inline constexpr int kMaxDesktopSide = 16384;
qint64 MaxScreenshotFileBytes();

// How long a request may go unanswered (a backend that never replies, a
// permission dialog nobody answers) before it is given up.
inline constexpr int kDefaultTimeoutMs = 30000;

// True when the bus has a portal that offers Screenshot.
bool ScreenshotAvailable(const QDBusConnection& bus);

// The desktop's stored answer for programs outside a sandbox to "may they
// take screenshots?", as its permission store on the bus holds it.
enum class StoredAnswer { kNone, kYes, kNo };
StoredAnswer StoredScreenshotAnswer(const QDBusConnection& bus);

// True on a desktop whose portal asks the user before a program's first
// screenshot (GNOME), and shows its question only for the program in front.
bool DesktopAsksBeforeScreenshots();

// Asks the portal on the bus (the session bus for the program) for a
// non-interactive screenshot and reads the picture it names: every output, in
// device pixels. Only a local file:// answer is read; the file is removed once
// read when it was made for this request. The pictures folder is made first
// where it is missing (a backend may refuse without it). Raises a RuntimeError
// that says why when there is no portal, it refuses, the user denies it (and
// how to allow it again), it does not answer within timeoutMs (the request is
// then withdrawn), or its file is not a picture within the limits.
QImage TakeScreenshot(const QDBusConnection& bus, int timeoutMs = kDefaultTimeoutMs);

// The local file a portal's answer names; raises when the URI is anything but
// an absolute file:// URI on this machine.
QString LocalFileOfAnswer(const QString& uri);

// Reads the portal's picture file within the limits above; raises otherwise.
QImage ReadScreenshotFile(const QString& path);

}  // namespace platform::portal
