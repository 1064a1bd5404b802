#pragma once
// Drawing, selecting, moving, resizing, restyling and deleting marks with the
// pointer, in picture coordinates. Each finished edit is reported with the
// marks before and after it, so that the undo history can go back and forth.

#include <QString>
#include <functional>
#include <optional>

#include "annotate/annotation.h"

namespace annotate {

class Editor {
 public:
  struct Hooks {
    // Pixels of the sketch changed here, or the selection did.
    std::function<void(const PixelRect& redrawn)> changed = {};
    std::function<void(const Marks& before, const Marks& after)> edited = {};
    // The text of a new or an edited text mark; nothing when the user cancels.
    std::function<std::optional<QString>(const QString& current)> askText = {};
  };

  Editor(platform::Picture base, Hooks hooks);

  const Annotation& GetAnnotation() const { return annotation_; }
  void PrepareNextEdit() { annotation_.PrepareNextEdit(); }
  Tool CurrentTool() const { return tool_; }
  void SetTool(Tool tool);
  const Style& CurrentStyle() const { return style_; }
  // Changes the style of what comes next, and of the selected mark.
  void ChangeStyle(const std::function<void(Style&)>& change);

  // `tolerance`: how near a line the pointer counts as on it, in picture pixels.
  void Press(PointF at, double tolerance);
  void Drag(PointF at);
  // Where the button is let go ends the gesture, whichever moves came before.
  void Release(PointF at);
  bool Dragging() const { return gesture_ != Gesture::None; }

  std::optional<size_t> Selected() const { return selected_; }
  std::optional<PixelRect> SelectionFrame() const;
  void DeleteSelected();
  // Puts back marks kept by the history; nothing stays selected.
  void Restore(const Marks& marks);

 private:
  enum class Gesture { None, Drawing, Moving, Resizing };
  void apply(Marks marks);
  void select(std::optional<size_t> index);
  void finish(const Marks& before);
  void placeText(PointF at, double tolerance);

  Annotation annotation_;
  Hooks hooks_;
  Tool tool_ = Tool::Select;
  Style style_;
  std::optional<size_t> selected_;
  Gesture gesture_ = Gesture::None;
  Marks before_;      // the marks when the gesture began
  PointF pressedAt_;  // where it began
  Handle handle_;     // the corner being dragged
  // One seed for every redaction of the picture: two areas of one size and
  // one average colour look alike, whatever they held.
  uint64_t redactionSeed_;
};

}  // namespace annotate
