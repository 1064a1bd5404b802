#pragma once
// Where the program reads the screen from. One source serves the whole run:
// the X server on an X11 desktop, the desktop portal on a Wayland desktop. A
// source that only hands out the whole desktop (as the portal does) implements
// GrabDesktop() and MayPlaceOwnWindows() and joins the list in
// active_screen_source.cpp.

#include <QString>
#include <memory>

#include "platform/imaging/picture.h"
#include "platform/screen/screen_grab.h"

namespace platform {

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;

  // The name PIXORRA_SCREEN_SOURCE picks this source by.
  virtual QString Name() const = 0;
  // False where the program may not place its own windows, such as moving its
  // main window off the screen before a grab (a Wayland compositor refuses).
  virtual bool MayPlaceOwnWindows() const = 0;
  // False where a failed read is always a fault, never the desktop refusing
  // (which keeps the picture shown so far): a capture may then let the
  // picture it replaces go before it grabs, so that its memory takes the new one.
  virtual bool MayRefuseToRead() const { return true; }
  // Called while the program's window is still shown and in front, before it
  // hides for a grab: a desktop that asks the user before a program's first
  // screenshot shows its question only for the program in front. Raises a
  // RuntimeError when the desktop does not let the program read the screen.
  virtual void AskLeaveToRead() {}
  // The whole desktop now, every output, in device pixels. Raises a
  // RuntimeError when the screen cannot be read; never an empty picture.
  virtual Picture GrabDesktop() = 0;
  // The window the user works in, with its frame. By default there is none
  // to be had: raises a RuntimeError saying the desktop does not allow it.
  virtual Picture GrabActiveWindow();
  // Makes the first grab of the whole desktop as quick as a later one, where
  // the source keeps memory between grabs: a source that does waits with
  // memory of the desktop's size, already touched. Raises a RuntimeError when
  // the screen cannot be read.
  virtual void PrepareDesktopGrab() {}

  // The surfaces grabs read from. By default the desktop window is the only
  // one and a transfer from it copies from GrabDesktop(); a source that reads
  // windows itself overrides both.
  virtual WindowHandle DesktopWindow();
  virtual GrabSource Surface(WindowHandle window, bool wholeWindow);
};

// The source of this run, chosen on first use: the one PIXORRA_SCREEN_SOURCE
// names, else the one that serves this desktop. Raises a RuntimeError for a
// name no source has.
ScreenSource& ActiveScreenSource();

// A new source of that name ("x11", "portal"; empty: the one that serves this
// desktop: the portal on a Wayland session or under XWayland, else x11).
// Raises a RuntimeError for a name no source has.
std::unique_ptr<ScreenSource> MakeScreenSource(const QString& name);

}  // namespace platform
