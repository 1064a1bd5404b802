// Crop mode: the next drag on the canvas cuts the current image down to the
// rectangle it outlines (the command Select Crop Area enters it).
#include "mainwindow/frm_screen_capture.h"
#include "mainwindow/rubber_band.h"
#include "platform/core/errors.h"
#include "platform/runtime/screen.h"

using namespace platform;

namespace {
RubberBand::Lines bandOf(frmScreenCapture& w) { return {w.Line1, w.Line2, w.Line3, w.Line4}; }
}  // namespace

void frmScreenCapture::EnterCropMode() {
  trap(kLocEnterCropMode, [this] {
    CropMode = true;
    Picture2.SetMousePointer(kPointerCrosshair);
  });
}

void frmScreenCapture::Picture2_MouseDown(int button, int, float x, float y) {
  trap(kLocPicture2MouseDown, [&] {
    if (!CropMode) return;
    Dragging = button == 1;
    Picture2.SetMousePointer(kPointerCrosshair);
    RubberBand::Press(bandOf(*this), x, y, StartX, StartY);
  });
}

void frmScreenCapture::Picture2_MouseMove(int, int, float x, float y) {
  trap(kLocPicture2MouseMove, [&] {
    if (!Dragging) return;
    RubberBand::Drag(bandOf(*this), StartX, StartY, x, y);
  });
}

// Every release in crop mode crops, whatever the button; each step that
// fails is skipped, so a failed paint leaves the blank scratch box.
void frmScreenCapture::Picture2_MouseUp(int, int, float, float) {
  if (!CropMode) return;
  resumeNext([this] { Line1.SetVisible(false); });
  resumeNext([this] { Line2.SetVisible(false); });
  resumeNext([this] { Line3.SetVisible(false); });
  resumeNext([this] { Line4.SetVisible(false); });
  resumeNext([this] { Picture2.SetMousePointer(kPointerDefault); });
  // The spacer after the Crop button; nothing reads it.
  resumeNext([this] { Toolbar1.Buttons(11).SetValue(0); });
  CropMode = false;
  RubberBand::SelectionBounds bounds;
  resumeNext([&] { bounds = RubberBand::ComputeSelectionBounds(Line1, Line2); });
  // picRectangle is sized in the main window's twips.
  resumeNext([&] {
    RubberBand::CutOut(picRectangle, Picture2.GetPicture(), bounds, Line1, Line2,
                       Screen::TwipsPerPixelX(), Screen::TwipsPerPixelY());
  });
  Dragging = false;
  resumeNext([this] { Picture2.SetLeft(0); });
  resumeNext([this] { Picture2.SetTop(0); });
  resumeNext([this] { SetCurrentPicture(picRectangle.Image(), PictureChange::Edit); });
  resumeNext([this] { SetupScrollBars(); });
}
