/*
 * Reads the screen through a ScreenSource, with one function for each kind of grab. Each hands its
 * work as a body to Grab, which sorts the failures: an unavailable device becomes a message box
 * and a set flag, while other errors go on to trapValue. Either way the caller gets an empty
 * picture, and only the flag tells the two apart.
 */
#include "capture/capture.h"

#include <QRect>
#include <utility>

#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"
#include "platform/screen/screen_source.h"

namespace Capture {
namespace {

// A grab reported under the grab's own code. A desktop that lets nobody read
// its screen (no portal, permission denied) is the user's situation, not a
// fault: it is told in a message box that says why, and nothing is reported.
template <class Body>
platform::Picture Grab(bool* pbUnreadable, Body&& body) {
  return platform::trapValue(kLocGrabWindowArea, platform::Picture(), [&] {
    try {
      return std::forward<Body>(body)();
    } catch (const platform::RuntimeError& e) {
      // Rethrows the same error, so trapValue around it sees the original number and description.
      if (e.number != platform::err::kDeviceUnavailable) throw;
      platform::MsgBox(e.description, platform::MsgBoxStyle::Exclamation);
      // Only ever set, never cleared: the caller must start it at false, as AskLeaveToRead does.
      if (pbUnreadable) *pbUnreadable = true;
      return platform::Picture();
    }
  });
}

}  // namespace

platform::Picture GrabWindowArea(platform::ScreenSource& source, platform::WindowHandle hWindow,
                                 bool bClientArea, int32_t lAreaLeft, int32_t lAreaTop,
                                 int32_t lAreaWidth, int32_t lAreaHeight, bool* pbUnreadable) {
  return Grab(pbUnreadable, [&] {
    // Checked inside the body so that the error is trapped like one of the grab itself. Zero sizes
    // pass on to the source.
    if (lAreaWidth < 0 || lAreaHeight < 0)
      platform::raise(platform::err::kInvalidProcedureCall, QStringLiteral("Invalid bitmap size"));
    return source.GrabWindowArea(hWindow, bClientArea,
                                 QRect(lAreaLeft, lAreaTop, lAreaWidth, lAreaHeight));
  });
}

bool AskLeaveToRead(platform::ScreenSource& source) {
  bool bUnreadable = false;
  // The empty picture only satisfies Grab's return type; the answer is in the flag.
  Grab(&bUnreadable, [&] {
    source.AskLeaveToRead();
    return platform::Picture();
  });
  return !bUnreadable;
}

platform::Picture GrabPrimaryOutput(platform::ScreenSource& source, QPoint* pAt,
                                    bool* pbUnreadable) {
  return Grab(pbUnreadable, [&] {
    // One reading of the layout serves both the position and the grab, so they speak of the same
    // monitor. pAt must not be null, and stays untouched when there is no primary monitor.
    const platform::Desktop desktop = source.Layout();
    if (!desktop.Primary())
      platform::raise(platform::err::kDeviceUnavailable,
                      QStringLiteral("The desktop has no monitor to capture"));
    *pAt = desktop.Primary()->place.topLeft();
    return source.GrabOutput(*desktop.Primary());
  });
}

platform::Picture GrabAllScreens(platform::ScreenSource& source, QPoint* pAt, bool* pbUnreadable) {
  // The position is the corner of the bounds around all monitors, so it can be negative: a monitor
  // at x = -1920 makes it start there.
  return Grab(pbUnreadable, [&] {
    *pAt = source.Layout().Bounds().topLeft();
    return source.GrabDesktop();
  });
}

platform::Picture GrabActiveWindow(platform::ScreenSource& source, bool* pbUnreadable) {
  return Grab(pbUnreadable, [&] { return source.GrabActiveWindow(); });
}

platform::Picture GrabPickedWindow(platform::ScreenSource& source, bool* pbUnreadable) {
  return Grab(pbUnreadable, [&] { return source.GrabPickedWindow(); });
}

}  // namespace Capture
