#pragma once
// The main window's Annotate mode: a palette of tools above the view, the
// pointer drawing marks on the current image, Delete removing the selected
// one and Escape leaving. The image shown is always the flattened one, so
// Save, Copy and Print take the marks with it.

#include <array>
#include <memory>
#include <optional>

#include "annotate/editor.h"
#include "platform/runtime/controls.h"

class frmScreenCapture;

namespace annotate {

class Mode {
 public:
  explicit Mode(frmScreenCapture& window);
  ~Mode();
  Mode(const Mode&) = delete;
  Mode& operator=(const Mode&) = delete;

  // Location codes of the mode's trapping procedures.
  static constexpr int kLocMnuAnnotate = 120;
  static constexpr int kLocMouseDown = 121;
  static constexpr int kLocMouseMove = 122;
  static constexpr int kLocMouseUp = 123;
  static constexpr int kLocPalette = 124;
  static constexpr int kLocDeleteMark = 125;
  static constexpr int kLocLeave = 126;

  bool Active() const { return active_; }
  void Enter();
  void Leave();
  // The canvas got another picture (an undo, a redo): the marks that made
  // it come back, the selection goes.
  void Sync();

  // The marks on the current image; none before the first press.
  Editor* CurrentEditor() const { return editor_.get(); }
  platform::Toolbar& Palette() { return palette_; }

 private:
  void MouseDown(int button, int shift, float x, float y);
  void MouseMove(int button, int shift, float x, float y);
  void MouseUp(int button, int shift, float x, float y);
  void PaletteClick(platform::ToolbarButton& button);
  void PaletteMenuClick(platform::ToolbarButton& button, int item);

  Editor& editorOfCurrentImage();
  void recordEdit();
  void chooseTool(Tool tool);
  void changeStyle(const std::function<void(Style&)>& change);
  void showFlattened();
  void showSelection();
  void showStyle();
  void placeViewport(bool belowPalette);

  frmScreenCapture& window_;
  platform::Toolbar palette_;
  std::array<std::unique_ptr<platform::Line>, 4> frame_;
  platform::Shortcut escape_, delete_;
  std::vector<std::unique_ptr<platform::Shortcut>> toolKeys_;
  std::unique_ptr<Editor> editor_;
  // Each state of the marks with the picture it made, the first without any:
  // a picture the window's history puts back brings its marks back, still
  // editable.
  struct Step {
    Marks marks;
    platform::Picture picture;
  };
  std::vector<Step> steps_;
  size_t step_ = 0;  // the one on the canvas
  platform::MouseHandler cropDown_, cropMove_, cropUp_;
  std::optional<double> viewportTop_;
  bool active_ = false;
};

}  // namespace annotate
