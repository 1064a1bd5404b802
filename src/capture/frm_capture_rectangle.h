#pragma once
// The capture overlay: the frozen picture of every monitor on a borderless
// window that covers the whole desktop, on which the user drags out a
// rectangle.

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>

#include "platform/imaging/picture.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"
#include "platform/runtime/selection_feedback.h"

class frmCaptureRectangle : public platform::Form {
 public:
  frmCaptureRectangle();
  ~frmCaptureRectangle() override;

  // Location codes of this window's trapping procedures.
  static constexpr int kLocFormDblClick = 1;
  static constexpr int kLocFormLoad = 2;
  static constexpr int kLocShowPicture = 3;
  static constexpr int kLocFormUnload = 4;
  static constexpr int kLocPicture1DblClick = 5;
  static constexpr int kLocPicture1MouseDown = 6;
  static constexpr int kLocPicture1MouseMove = 7;
  static constexpr int kLocPicture1MouseUp = 8;

  // Where the selection goes: the cut-out, once the mouse is released.
  using Delivery = std::function<void(const platform::Picture& selection)>;
  // What follows once the overlay has gone, with or without a selection.
  using Closed = std::function<void()>;

  // Loads the overlay and shows that very picture on it, not modal, its
  // top-left pixel on the desktop's pixel `origin` (a source's GrabDesktop()
  // lies at its layout's Bounds().topLeft()).
  void ShowPicture(const platform::Picture& picBitmap, QPoint origin, Delivery delivery,
                   Closed closed = {});

  platform::PictureBox Picture1;              // the frozen screen; receives the mouse
  platform::Line Line1, Line2, Line3, Line4;  // the rubber band
  platform::PictureBox picRectangle;          // scratch surface of the cut-out
  platform::SelectionFeedback Feedback;       // dimming, readout and magnifier

  bool Dragging = false;
  int16_t StartX = 0;
  int16_t StartY = 0;

 protected:
  void Form_Load() override;
  void Form_Unload() override;
  void Form_DblClick() override;
  void Form_KeyDown(int keyCode, int shift) override;

 private:
  // Places the window over covered_, the frozen picture's pixels on the
  // screen's own.
  void CoverDesktop();
  void ShowFeedback(QPoint pointer);
  void Picture1_DblClick();
  void Picture1_MouseDown(int button, int shift, float x, float y);
  void Picture1_MouseMove(int button, int shift, float x, float y);
  void Picture1_MouseUp(int button, int shift, float x, float y);

  Delivery delivery_;
  Closed closed_;
  QRect covered_;  // in desktop pixels; empty until a picture is shown: the primary screen
};
