#pragma once
// The document window: the current image in the canvas Picture2 inside the
// viewport Picture1, the menus, the toolbar and the crop state. Command
// handlers are defined beside the subsystem whose behaviour they are; the
// menus and the toolbar reach them through the command table, which the
// application fills at start-up, so that the main window links none of them.

#include <QPoint>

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

  // Location codes of this window's trapping procedures.
  static constexpr int kLocCaptureFullScreen = 36;
  static constexpr int kLocFormActivate = 38;
  static constexpr int kLocFormQueryUnload = 39;
  static constexpr int kLocArrangeControls = 40;
  static constexpr int kLocFormResize = 41;
  static constexpr int kLocMnuAbout = 42;
  static constexpr int kLocMnuCrop = 43;
  static constexpr int kLocMnuHelp = 44;
  static constexpr int kLocMnuRectangle = 46;
  static constexpr int kLocMnuCopy = 47;
  static constexpr int kLocMnuExit = 48;
  static constexpr int kLocMnuOpen = 49;
  static constexpr int kLocMnuPrint = 50;
  static constexpr int kLocMnuSave = 51;
  static constexpr int kLocMnuFullScreen = 52;
  static constexpr int kLocToolbarButtonClick = 54;
  static constexpr int kLocVScrollChange = 55;
  static constexpr int kLocHScrollChange = 56;
  static constexpr int kLocSetupScrollBars = 57;
  static constexpr int kLocPicture2MouseDown = 59;
  static constexpr int kLocPicture2MouseMove = 60;
  static constexpr int kLocPicture2MouseUp = 61;
  static constexpr int kLocEnterCropMode = 62;
  static constexpr int kLocMnuAllScreens = 63;

  // Commands (menu items and toolbar buttons).
  void mnuOpen_Click();   // output/
  void mnuSave_Click();   // output/
  void mnuPrint_Click();  // output/
  void mnuExit_Click();
  void mnuCrop_Click();        // mainwindow/crop
  void mnuCopy_Click();        // output/
  void mnuRectangle_Click();   // capture/
  void mnuFullScreen_Click();  // capture/
  void mnuAllScreens_Click();  // capture/
  void mnuHelp_Click();        // support/
  void mnuAbout_Click();       // support/
  void mnuUpdate_Click();      // support/
  void mnuAnnotate_Click();    // annotate/

  // The command table: what each menu item and toolbar button runs. Exit and
  // Crop are the main window's own; a command without a handler does nothing.
  enum class Command {
    Open,
    Save,
    Print,
    Exit,
    Crop,
    Copy,
    Rectangle,
    FullScreen,
    Help,
    About,
    Update,
    Annotate
  };
  using CommandHandler = void (frmScreenCapture::*)();
  static void SetCommandHandler(Command command, CommandHandler handler);
  void RunCommand(Command command);

  // The run's screen source, lent by the run's owner before the first capture.
  void SetScreenSource(platform::ScreenSource& source) { screenSource_ = &source; }
  platform::ScreenSource& Source() const;

  // Return true when the picture of the primary monitor, or of every monitor,
  // is in Picture2; the window is then hidden.
  bool CaptureFullScreen();  // capture/
  bool CaptureAllScreens();  // capture/
  // Where the last capture's top-left pixel lies on the desktop.
  QPoint CapturedAt;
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

  platform::MenuItem* mnuUpdate = nullptr;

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
  bool SaveNameChosen = false;  // a Save As dialog of this run has returned a name
  platform::ScreenSource* screenSource_ = nullptr;

  bool CaptureScreens(bool bAllScreens);  // capture/

  void VScroll1_Change();
  void HScroll1_Change();
  void EnterCropMode();                                              // mainwindow/crop
  void Picture2_MouseDown(int button, int shift, float x, float y);  // mainwindow/crop
  void Picture2_MouseMove(int button, int shift, float x, float y);  // mainwindow/crop
  void Picture2_MouseUp(int button, int shift, float x, float y);    // mainwindow/crop
};
