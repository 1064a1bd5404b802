#pragma once
// Where the program reads the screen from: the seam every source implements.
// A source describes the desktop as a list of outputs and hands out pictures
// of the desktop, of one output or of an area, in device pixels. One source
// serves a run; its owner (the application's start, the command line's run)
// makes it with MakeScreenSource() and lends it to whoever captures.
//
// Every grab raises a RuntimeError when the screen cannot be read;
// err::kDeviceUnavailable says the desktop refused (no portal, no permission).

#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/picture.h"

namespace platform {

using WindowHandle = uint32_t;  // a window of the display server; 0 is none

// One monitor of the desktop.
struct Output {
  QString name;  // as the display server names it ("DP-1", a RandR monitor's name)
  // Its place on the desktop and its size, in the desktop's device pixels;
  // the place may be left of or above the origin. On outputs of mixed scales
  // the desktop's pixels are those of the largest: an output of a smaller
  // scale covers more of them than it has of its own.
  QRect place;
  double scale = 1;  // device pixels per layout unit (1.5 on a fractional output)
  bool primary = false;
};

// The outputs of the desktop now. Parts of Bounds() no output covers are holes.
struct Desktop {
  std::vector<Output> outputs;

  // The rectangle around every output; empty when there is none.
  QRect Bounds() const;
  // The primary output, else the first; null when there is none.
  const Output* Primary() const;
  // The output of that name; null when there is none.
  const Output* Named(const QString& name) const;
  // True when the outputs leave parts of Bounds() uncovered.
  bool HasHoles() const;
  // The scale of the desktop's pixels: the largest of its outputs' (1 without any).
  double LargestScale() const;
};

// What GrabActiveWindow() and GrabPickedWindow() raise where they cannot work.
inline constexpr char kNoSingleWindows[] =
    "Capturing a single window is not supported on this desktop";
inline constexpr char kNoWindowPick[] =
    "Picking a window with a click is not supported on this desktop";

// What a source can do, so that no caller learns it from an error.
struct Capabilities {
  // Single windows can be read: GrabActiveWindow(), the surfaces of GrabWindowArea().
  bool singleWindows = false;
  // The program may place its own windows, such as moving its main window off
  // the screen before a grab (a Wayland compositor refuses).
  bool placeOwnWindows = false;
  // The pointer can be part of a picture.
  bool cursor = false;
  // Each output's own pixels can be read at its own scale, rather than one
  // picture of the layout rendered at a single scale.
  bool perOutputPixels = false;
  // A failed read may be the desktop refusing (which keeps the picture shown
  // so far), not a fault: when false, a capture may let the picture it
  // replaces go before it grabs, so that its memory takes the new one.
  bool mayRefuseToRead = true;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;

  // The name PIXORRA_SCREEN_SOURCE picks this source by.
  virtual QString Name() const = 0;
  virtual Capabilities Can() const = 0;

  // The outputs now: asked again at every call, so that a monitor plugged in
  // or removed meanwhile is seen.
  virtual Desktop Layout() = 0;

  // The area of the desktop, in device pixels. Parts no output covers come out
  // black; a picture with no pixels for an empty area.
  virtual Picture GrabArea(const QRect& area) = 0;
  // The whole desktop, every output: Layout().Bounds().
  virtual Picture GrabDesktop();
  // One output's own pixels.
  virtual Picture GrabOutput(const Output& output);

  // The window the user works in, with its frame. Without singleWindows raises
  // a RuntimeError saying the desktop does not allow it.
  virtual Picture GrabActiveWindow();
  // The window the user works in now (the one GrabActiveWindow() would read);
  // 0 where there is none or the source reads no single windows.
  virtual WindowHandle ActiveWindow() { return 0; }
  // The window the user picks with the next click (the top-level window under
  // it, with its frame), the pointer showing a crosshair meanwhile; the
  // picture with no pixels when the user pressed Escape instead. Without
  // singleWindows, or where the desktop lets no program follow the pointer,
  // raises a RuntimeError saying so.
  virtual Picture GrabPickedWindow();
  // The desktop window, whose surface is the whole desktop (on X11 the root of
  // the screen the program runs on); 0 when there is no display to read.
  virtual WindowHandle DesktopWindow();
  // The area of a window's surface: its client area (clientArea), or the whole
  // window with its frame; (0, 0) is the surface's top-left. Parts beyond the
  // screen come out black. The desktop window's surface is GrabArea()'s; other
  // windows need singleWindows.
  virtual Picture GrabWindowArea(WindowHandle window, bool clientArea, const QRect& area);

  // Called while the program's window is still shown and in front, before it
  // hides for a grab: a desktop that asks the user before a program's first
  // screenshot shows its question only for the program in front. Raises a
  // RuntimeError when the desktop does not let the program read the screen.
  virtual void AskLeaveToRead() {}
  // Makes the first grab of the whole desktop as quick as a later one, where
  // the source keeps memory between grabs. Raises a RuntimeError when the
  // screen cannot be read.
  virtual void PrepareDesktopGrab() {}
};

// The area (in desktop pixels) out of a picture a source read whole, whose
// top-left lies at `origin` of the desktop; parts outside it come out black.
// Raises a RuntimeError naming the source when the picture is empty.
Picture CutArea(const Picture& whole, const QPoint& origin, const QRect& area,
                const QString& sourceName);

// A new source of that name ("x11", "portal", "screencopy", "kwin"; empty: the
// one that serves this desktop: on a Wayland session or under XWayland
// screencopy where the compositor offers it, else kwin where KWin admits this
// program, else the portal; else x11).
// Raises a RuntimeError for a name no source has.
std::unique_ptr<ScreenSource> MakeScreenSource(const QString& name);
// The source PIXORRA_SCREEN_SOURCE names, else the one that serves this desktop.
std::unique_ptr<ScreenSource> MakeScreenSourceOfThisRun();

}  // namespace platform
