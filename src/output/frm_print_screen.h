#pragma once
// The form that prints the current image: never shown, it takes the image as
// its background on white, is sized to a little more than the screen, prints
// its own client area on the default printer and unloads.

#include "platform/imaging/picture.h"
#include "platform/runtime/form.h"

class frmPrintScreen : public platform::Form {
 public:
  frmPrintScreen();

  static constexpr int kLocPrintBitmap = 35;

  void PrintBitmap(const platform::Picture& picBitmap);
};
