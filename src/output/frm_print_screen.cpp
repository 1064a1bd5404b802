#include "output/frm_print_screen.h"

#include "platform/core/errors.h"
#include "platform/print/printing.h"
#include "platform/runtime/screen.h"

namespace {
platform::FormDesign design() {
  platform::FormDesign d;
  d.caption = QStringLiteral("Pixorra");
  d.border = platform::BorderStyle::Sizable;
  // Never shown, so no title bar: the margins PrintBitmap adds then leave a
  // client area at least as large as the screen, and a screen-sized image is
  // printed whole.
  d.showCaption = false;
  d.backColorSet = true;
  d.backColor = platform::RGB(255, 255, 255);
  return d;
}
}  // namespace

frmPrintScreen::frmPrintScreen() : Form(design()) {}

void frmPrintScreen::PrintBitmap(const platform::Picture& picBitmap) {
  platform::trap(kLocPrintBitmap, [&] {
    SetVisible(false);  // loads the form without showing it
    // Outer size: the screen plus the frame, so the client area is about the screen.
    SetHeight(static_cast<float>(platform::Screen::Height() + 300));
    SetWidth(static_cast<float>(platform::Screen::Width() + 150));
    SetPicture(picBitmap);
    platform::PrintForm(*this);
    // A failed print leaves the form loaded; the next print unloads it.
    Unload();
  });
}
