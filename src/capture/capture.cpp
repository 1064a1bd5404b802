#include "capture/capture.h"

#include <utility>

#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"
#include "platform/screen/screen_source.h"

namespace Capture {
namespace {

// A desktop that lets nobody read its screen (no portal, permission denied)
// is the user's situation, not a fault: it is told in a message box that says
// why, and nothing is reported.
template <class Body>
platform::Picture TellWhenUnreadable(bool* pbUnreadable, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const platform::RuntimeError& e) {
    if (e.number != platform::err::kDeviceUnavailable) throw;
    platform::MsgBox(e.description, platform::MsgBoxStyle::Exclamation);
    if (pbUnreadable) *pbUnreadable = true;
    return platform::Picture();
  }
}

}  // namespace

platform::Picture GrabWindowArea(platform::WindowHandle hWindow, bool bClientArea,
                                 int32_t lAreaLeft, int32_t lAreaTop, int32_t lAreaWidth,
                                 int32_t lAreaHeight, bool* pbUnreadable) {
  return platform::trapValue(kLocGrabWindowArea, platform::Picture(), [&] {
    return TellWhenUnreadable(pbUnreadable, [&] {
      // The source surface: the client area, or the whole window with its frame.
      const platform::GrabSource hDC = bClientArea ? platform::ClientAreaSurface(hWindow)
                                                   : platform::WholeWindowSurface(hWindow);
      // X11 has no off-screen context to select into: the bitmap is the
      // destination of the transfer itself, in the source display's format.
      platform::ScreenBitmap hBitmap =
          platform::CreateCompatibleBitmap(hDC, lAreaWidth, lAreaHeight);

      // A palette display's colour map goes along, taken as the pixels are.
      std::vector<uint32_t> hPalette;
      if (platform::IsPaletteDevice(hDC) && platform::PaletteSize(hDC) == 256) {
        hPalette = platform::GetSystemPaletteEntries(hDC);
        platform::SelectPalette(hBitmap, hPalette);
      }

      platform::BitBlt(hBitmap, hDC, lAreaLeft, lAreaTop);

      // Nothing to select back or release: the source holds no server resources
      // once the transfer is done.
      return MakePictureFromBitmap(std::move(hBitmap), std::move(hPalette));
    });
  });
}

bool AskLeaveToRead() {
  bool bUnreadable = false;
  TellWhenUnreadable(&bUnreadable, [] {
    platform::ActiveScreenSource().AskLeaveToRead();
    return platform::Picture();
  });
  return !bUnreadable;
}

platform::Picture MakePictureFromBitmap(platform::ScreenBitmap hBitmap,
                                        std::vector<uint32_t> hPalette) {
  return platform::trapValue(kLocMakePictureFromBitmap, platform::Picture(), [&] {
    return platform::PictureFromBitmap(std::move(hBitmap), std::move(hPalette));
  });
}

}  // namespace Capture
