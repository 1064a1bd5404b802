#pragma once
// The document window: the current image in the canvas Picture2 inside the
// viewport Picture1 with its undo history, the menus, the toolbar and the crop
// state. Its commands live in commands/, one file each; the menus and the
// toolbar are built from their table, installed at start-up, so that the main
// window links none of the subsystems they use.

#include <QStringView>
#include <span>

#include "mainwindow/command.h"
#include "mainwindow/picture_history.h"
#include "platform/runtime/common_dialog.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"
#include "platform/screen/screen_source.h"

namespace annotate {
class Mode;
}

class frmScreenCapture : public platform::Form {
 public:
  frmScreenCapture();
  ~frmScreenCapture() override;

  // Location codes of this window's trapping procedures (its commands'
  // beside them in commands/).
  static constexpr int kLocFormActivate = 38;
  static constexpr int kLocFormQueryUnload = 39;
  static constexpr int kLocArrangeControls = 40;
  static constexpr int kLocFormResize = 41;
  static constexpr int kLocToolbarButtonClick = 54;
  static constexpr int kLocVScrollChange = 55;
  static constexpr int kLocHScrollChange = 56;
  static constexpr int kLocSetupScrollBars = 57;
  static constexpr int kLocPicture2MouseDown = 59;
  static constexpr int kLocPicture2MouseMove = 60;
  static constexpr int kLocPicture2MouseUp = 61;
  static constexpr int kLocEnterCropMode = 62;
  static constexpr int kLocMnuAllScreens = 63;
  static constexpr int kLocPicture1Wheel = 144;
  static constexpr int kLocPicture2Pan = 145;
  static constexpr int kLocZoom = 146;

  // The commands the menus and the toolbar of every main window offer;
  // installed before the window is first made.
  static void InstallCommands(std::span<const CommandDesign> table);
  // Runs the command with this menu item name as choosing the item does;
  // unknown names do nothing.
  void RunCommand(QStringView name);
  CommandServices Services();

  // How a new current picture relates to the one it replaces: an edit can
  // always be undone; a capture or an opened file only when it replaced a
  // picture not saved since, else the history goes with the saved picture.
  enum class PictureChange { Edit, Replace };
  void SetCurrentPicture(const platform::Picture& picture, PictureChange change);
  platform::Picture CurrentPicture() const { return Picture2.GetPicture(); }
  // Takes the replacement's history step now and lets the current picture
  // go, so that its memory can serve what replaces it.
  void ReleasePictureBeforeReplace();
  // The current picture has been written to a file.
  void MarkSaved() { saved_ = true; }
  const PictureHistory& History() const { return history_; }
  // Shows the step before (or after) the current picture, if any.
  void Undo();
  void Redo();

  // The run's screen source, lent by the run's owner before the first capture.
  void SetScreenSource(platform::ScreenSource& source) { screenSource_ = &source; }
  platform::ScreenSource& Source() const;

  void EnterCropMode();

  // The view's zoom (mainwindow/view): picture pixels per screen pixel
  // stepping through the usual percentages; the point of the picture under
  // the given viewport position, or the view's centre, stays where it is.
  double Zoom() const { return Picture2.Zoom(); }
  void ZoomIn();
  void ZoomOut();
  void FitToWindow();
  void ActualSize();
  void ArrangeControls();
  void SetupScrollBars();
  void Toolbar1_ButtonClick(platform::ToolbarButton& button);

  // The controls, in tab order where it matters.
  platform::Toolbar Toolbar1;
  platform::PictureBox Picture1;  // the viewport
  platform::ScrollBar VScroll1;
  platform::ScrollBar HScroll1;
  platform::PictureBox Picture2;              // the canvas: the current image
  platform::PictureBox picRectangle;          // scratch surface of the crop
  platform::Line Line1, Line2, Line3, Line4;  // the crop's rubber band
  platform::CommonDialog CD1;

  platform::MenuItem* mnuUpdate = nullptr;  // its check mark is the stored setting

  // What the file dialogs remember during the run.
  bool SaveNameChosen = false;  // a Save As dialog has returned a name
  int OpenFilterChosen = 0;     // the Open dialog's entry the user chose; 0 for none
  QString OpenFolder;           // where the last picture opened lies; empty for none

  // Annotate mode and the marks on the current image (annotate/).
  std::shared_ptr<annotate::Mode> annotateMode;

  // Crop selection state.
  bool CropMode = false;
  bool Dragging = false;
  int16_t StartX = 0;
  int16_t StartY = 0;

 protected:
  void Form_Load() override;
  void Form_Activate() override;
  void Form_Resize() override;
  void Form_QueryUnload() override;

 private:
  platform::ScreenSource* screenSource_ = nullptr;

  bool CaptureScreens(bool bAllScreens);  // capture/

  void VScroll1_Change();
  void HScroll1_Change();
  void Picture1_Wheel(int across, int down, int shift, float x, float y);  // mainwindow/view
  void Picture2_Pan(int dx, int dy);                                       // mainwindow/view
  void zoomTo(double zoom, double viewportX, double viewportY);
  void zoomTo(double zoom);  // about the view's centre
  void scrollCanvasTo(double left, double top);
  void Picture2_MouseDown(int button, int shift, float x, float y);  // mainwindow/crop
  void Picture2_MouseMove(int button, int shift, float x, float y);  // mainwindow/crop
  void Picture2_MouseUp(int button, int shift, float x, float y);    // mainwindow/crop
  struct ToolbarLayout;
  static ToolbarLayout toolbarLayout();
  explicit frmScreenCapture(ToolbarLayout toolbar);
  void buildMenus();
  const CommandDesign* commandNamed(QStringView name) const;
  void showPicture(const platform::Picture& picture);
  void recordReplaced(PictureChange change);

  PictureHistory history_;
  bool saved_ = false;  // the current picture has been saved since it was shown
  // Turns of the wheel not yet a whole notch (high-resolution wheels).
  struct WheelRest {
    int across = 0, down = 0, zoom = 0;
  } wheelRest_;
  // A moment after a picture is shown, it and the history's steps leave the
  // memory kept for grabs: off the way of the capture the user waits for,
  // and before the next one needs that memory.
  platform::Timer leaveGrabMemory_;
};
