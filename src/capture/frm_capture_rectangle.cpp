#include "capture/frm_capture_rectangle.h"

#include <QPointF>
#include <Qt>
#include <algorithm>
#include <utility>

#include "mainwindow/rubber_band.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/screen.h"

using namespace platform;

namespace {

FormDesign overlayDesign() {
  FormDesign design;
  design.border = BorderStyle::None;
  design.showCaption = false;
  design.minMaxButtons = false;
  design.inTaskbar = false;
  design.centred = false;
  design.stayOnTop = true;   // above every other window and panel
  design.keepWindow = true;  // its full-screen picture memory serves the next capture
  return design;
}

PictureBox::Design frozenScreenDesign() {
  // The two-pixel frame, pushed off the screen by the layout.
  return {.border = true, .backColor = RGB(128, 128, 128), .autoSize = false, .autoRedraw = false};
}

PictureBox::Design scratchDesign() {
  // Where a selection reaches beyond the screen image, the cut-out keeps
  // the canvas background colour.
  return {.border = false, .backColor = RGB(128, 128, 128), .autoSize = false, .visible = false};
}

RubberBand::Lines bandOf(frmCaptureRectangle& f) { return {f.Line1, f.Line2, f.Line3, f.Line4}; }

}  // namespace

frmCaptureRectangle::frmCaptureRectangle()
    : Form(overlayDesign()),
      Picture1(*this, "Picture1", {0, 0, 4800, 3600}, frozenScreenDesign()),
      Line1(Picture1, "Line1"),
      Line2(Picture1, "Line2"),
      Line3(Picture1, "Line3"),
      Line4(Picture1, "Line4"),
      picRectangle(*this, "picRectangle", {0, 0, 1455, 855}, scratchDesign()),
      Feedback(Picture1) {
  Picture1.SetMousePointer(kPointerCrosshair);
  Picture1.MouseDown = [this](int b, int s, float x, float y) { Picture1_MouseDown(b, s, x, y); };
  Picture1.MouseMove = [this](int b, int s, float x, float y) { Picture1_MouseMove(b, s, x, y); };
  Picture1.MouseUp = [this](int b, int s, float x, float y) { Picture1_MouseUp(b, s, x, y); };
  Picture1.DblClick = [this] { Picture1_DblClick(); };
}

frmCaptureRectangle::~frmCaptureRectangle() = default;

void frmCaptureRectangle::ShowPicture(const Picture& picBitmap, QPoint origin, Delivery delivery,
                                      Closed closed) {
  delivery_ = std::move(delivery);
  closed_ = std::move(closed);
  trap(kLocShowPicture, [&] {
    const QRect covered(origin, QSize(picBitmap.Width(), picBitmap.Height()));
    if (covered != covered_) {
      covered_ = covered;
      if (IsLoaded()) CoverDesktop();  // a kept window takes the new layout
    }
    Load();
    DoEvents();
    Picture1.SetPicture(picBitmap);
    Feedback.Clear();
    SetCaption(QString());
    Show();
    Dragging = false;
  });
}

void frmCaptureRectangle::Form_Load() {
  trap(kLocFormLoad, [this] { CoverDesktop(); });
}

void frmCaptureRectangle::CoverDesktop() {
  // Two twips beyond each edge: less than a pixel, so the window covers
  // the desktop exactly.
  const double fx = Screen::TwipsPerPixelX(), fy = Screen::TwipsPerPixelY();
  const QRect covered =
      covered_.isEmpty() ? QRect(0, 0, Screen::PixelWidth(), Screen::PixelHeight()) : covered_;
  Move(covered.x() * fx - 2, covered.y() * fy - 2);
  SetWidth(covered.width() * fx + 2);
  SetHeight(covered.height() * fy + 2);
  // The overlay's interior unit is the pixel; its controls are placed in
  // twips here. Picture1's frame goes off the screen, so that image pixel
  // (x, y) lies on screen pixel (x, y); its size is the overlay's size in
  // twips taken as pixels, which always reaches past the screen's edges.
  // An X window cannot exceed 32767 pixels, nor can a press point, so the
  // surface stops there on very large screens.
  constexpr double kLargestSurface = 32767;
  Picture1.SetLeft(-2 * fx);
  Picture1.SetTop(-2 * fy);
  Picture1.SetHeight(std::min(Height(), kLargestSurface) * fy);
  Picture1.SetWidth(std::min(Width(), kLargestSurface) * fx);
}

void frmCaptureRectangle::Form_Unload() {
  if (!closed_) return;
  trap(kLocFormUnload, [this] { std::exchange(closed_, {})(); });
}

void frmCaptureRectangle::Form_DblClick() {
  trap(kLocFormDblClick, [this] { Unload(); });
}

void frmCaptureRectangle::Picture1_DblClick() {
  trap(kLocPicture1DblClick, [this] { Unload(); });
}

// Escape backs out of the selection: the overlay goes without one. For the last pixel the
// arrow keys move the pointer by one (ten with Shift), and Return presses
// and then releases where the pointer is, as the left button does.
void frmCaptureRectangle::Form_KeyDown(int keyCode, int shift) {
  const int step = (shift & 1) ? 10 : 1;
  switch (keyCode) {
    case Qt::Key_Escape:
      trap(kLocFormUnload, [this] { Unload(); });
      return;
    case Qt::Key_Left:
      return Picture1.MovePointerBy(-step, 0);
    case Qt::Key_Right:
      return Picture1.MovePointerBy(step, 0);
    case Qt::Key_Up:
      return Picture1.MovePointerBy(0, -step);
    case Qt::Key_Down:
      return Picture1.MovePointerBy(0, step);
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const QPoint at = Picture1.PointerPosition();
      if (Dragging) return Picture1_MouseUp(1, 0, float(at.x()), float(at.y()));
      return Picture1_MouseDown(1, 0, float(at.x()), float(at.y()));
    }
    default:
      return;
  }
}

// The feedback beside the pointer; the overlay's title tells it as well, for
// whoever reads the screen by its windows' names.
void frmCaptureRectangle::ShowFeedback(QPoint pointer) {
  if (Dragging)
    Feedback.Select(QPoint(StartX, StartY), pointer);
  else
    Feedback.Track(pointer);
  SetCaption(Feedback.Readout());
}

void frmCaptureRectangle::Picture1_MouseDown(int button, int, float x, float y) {
  trap(kLocPicture1MouseDown, [&] {
    Dragging = button == 1;
    RubberBand::Press(bandOf(*this), x, y, StartX, StartY);
    ShowFeedback(QPoint(StartX, StartY));
  });
}

void frmCaptureRectangle::Picture1_MouseMove(int, int, float x, float y) {
  trap(kLocPicture1MouseMove, [&] {
    ShowFeedback(QPointF(x, y).toPoint());
    if (!Dragging) return;
    RubberBand::Drag(bandOf(*this), StartX, StartY, x, y);
  });
}

// Every release ends the selection, whatever the button; each step that
// fails is skipped.
void frmCaptureRectangle::Picture1_MouseUp(int, int, float, float) {
  RubberBand::SelectionBounds bounds;
  resumeNext([&] { bounds = RubberBand::ComputeSelectionBounds(Line1, Line2); });
  // The scratch box sits on the form, whose controls are placed in twips.
  resumeNext([&] {
    RubberBand::CutOut(picRectangle, Picture1.GetPicture(), bounds, Line1, Line2,
                       Screen::TwipsPerPixelX(), Screen::TwipsPerPixelY());
  });
  Dragging = false;
  resumeNext([this] {
    if (delivery_) delivery_(picRectangle.Image());
  });
  resumeNext([this] { Unload(); });
}
