/*
 * Turns presses, drags and releases of the pointer into new lists of marks. Press keeps a copy of
 * the marks in before_ and may start a gesture, Drag updates the marks while it lasts, and Release
 * ends it and reports the edit once against that copy. Texts and counters are complete within
 * Press and start no gesture. The changed hook follows every step, the edited hook only a finished
 * edit that made a difference.
 */
#include "annotate/editor.h"

#include "annotate/redaction.h"

namespace annotate {

Editor::Editor(platform::Picture base, Hooks hooks)
    : annotation_(std::move(base)), hooks_(std::move(hooks)), redactionSeed_(NewRedactionSeed()) {}

void Editor::SetTool(Tool tool) {
  tool_ = tool;
  // Going to Select keeps the selection, so a mark just drawn can be moved or resized at once.
  if (tool != Tool::Select) select(std::nullopt);
}

void Editor::ChangeStyle(const std::function<void(Style&)>& change) {
  // The callback runs on the style for new marks and again on the selected mark's own, so fields
  // it leaves alone keep their separate values in each.
  change(style_);
  if (!selected_) return;
  const Marks before = annotation_.GetMarks();
  Marks after = before;
  change(after[*selected_].style);
  if (after == before) return;
  apply(std::move(after));
  if (hooks_.edited) hooks_.edited(before, annotation_.GetMarks());
}

void Editor::Press(PointF at, double tolerance) {
  const Marks& marks = annotation_.GetMarks();
  before_ = marks;
  pressedAt_ = at;
  switch (tool_) {
    case Tool::Select: {
      // The selected mark's handles are tried before any mark is searched for, so a corner can be
      // grabbed even where another mark covers it.
      if (selected_) {
        if (const auto handle = HandleAt(marks[*selected_], at, tolerance)) {
          handle_ = *handle;
          gesture_ = Gesture::Resizing;
          return;
        }
      }
      select(MarkAt(marks, at, tolerance));
      if (selected_) gesture_ = Gesture::Moving;
      return;
    }
    case Tool::Text:
      placeText(at, tolerance);
      return;
    case Tool::Counter: {
      Marks after = marks;
      after.push_back({.tool = Tool::Counter, .points = {at}, .style = style_});
      apply(std::move(after));
      select(annotation_.GetMarks().size() - 1);
      finish(before_);
      return;
    }
    default: {
      Mark mark{.tool = tool_, .style = style_};
      const bool stroke = tool_ == Tool::Pen || tool_ == Tool::Highlighter;
      // A stroke starts with one point and grows; the other shapes start with both ends at the
      // press, and Drag moves the second.
      mark.points = stroke ? std::vector<PointF>{at} : std::vector<PointF>{at, at};
      if (tool_ == Tool::Redact) mark.seed = redactionSeed_;
      Marks after = marks;
      after.push_back(std::move(mark));
      select(std::nullopt);
      apply(std::move(after));
      gesture_ = Gesture::Drawing;
      return;
    }
  }
}

void Editor::Drag(PointF at) {
  switch (gesture_) {
    case Gesture::None:
      return;
    case Gesture::Drawing: {
      const Mark& drawn = annotation_.GetMarks().back();
      if (drawn.tool == Tool::Pen || drawn.tool == Tool::Highlighter) {
        // Release drags once more to its own position, which is often that of the last move; the
        // check keeps such a point from being added twice.
        if (drawn.points.back() == at) return;
        const PixelRect redrawn = annotation_.ExtendStroke(at);
        if (hooks_.changed) hooks_.changed(redrawn);
        return;
      }
      Marks after = annotation_.GetMarks();
      after.back().points.back() = at;
      apply(std::move(after));
      return;
    }
    case Gesture::Moving: {
      // Each move starts again from before_, so offsets never add up: pressed at (10, 10) and now
      // at (15, 12), the original is shifted by (5, 2).
      Marks after = before_;
      after[*selected_] = Moved(before_[*selected_], at.x - pressedAt_.x, at.y - pressedAt_.y);
      apply(std::move(after));
      return;
    }
    case Gesture::Resizing: {
      // Starting from before_ also lets a shape squeezed to zero width open again, which rescaling
      // the squeezed points could not do.
      Marks after = before_;
      after[*selected_] = Resized(before_[*selected_], handle_, at);
      apply(std::move(after));
      return;
    }
  }
}

void Editor::Release(PointF at) {
  Drag(at);
  // The gesture is cleared before the hooks below run, so they already see Dragging() as false.
  const Gesture gesture = std::exchange(gesture_, Gesture::None);
  if (gesture == Gesture::None) return;
  if (gesture == Gesture::Drawing) {
    // A mere click with a shape tool leaves a mark too small to see: the old marks return and no
    // edit is reported.
    if (!IsVisible(annotation_.GetMarks().back())) {
      apply(before_);
      return;
    }
    select(annotation_.GetMarks().size() - 1);
  }
  finish(before_);
}

std::optional<PixelRect> Editor::SelectionFrame() const {
  if (!selected_) return std::nullopt;
  return Frame(annotation_.GetMarks()[*selected_]);
}

void Editor::DeleteSelected() {
  if (!selected_ || gesture_ != Gesture::None) return;
  const Marks before = annotation_.GetMarks();
  Marks after = before;
  after.erase(after.begin() + static_cast<std::ptrdiff_t>(*selected_));
  // Deselecting first matters: the index may lie past the end of the shorter list when the changed
  // hook asks for the selection frame.
  select(std::nullopt);
  apply(std::move(after));
  finish(before);
}

void Editor::Restore(const Marks& marks) {
  gesture_ = Gesture::None;
  select(std::nullopt);
  apply(marks);
}

void Editor::apply(Marks marks) {
  const PixelRect redrawn = annotation_.SetMarks(std::move(marks));
  if (hooks_.changed) hooks_.changed(redrawn);
}

void Editor::select(std::optional<size_t> index) {
  if (selected_ == index) return;
  selected_ = index;
  if (hooks_.changed) hooks_.changed({});
}

void Editor::finish(const Marks& before) {
  if (annotation_.GetMarks() != before && hooks_.edited)
    hooks_.edited(before, annotation_.GetMarks());
}

// The text tool writes a new text, or rewrites the one it is pressed on.
void Editor::placeText(PointF at, double tolerance) {
  const Marks& marks = annotation_.GetMarks();
  const std::optional<size_t> hit = MarkAt(marks, at, tolerance);
  // Only the topmost mark counts: a text lying under another mark at this point is not rewritten,
  // and a new one is placed instead.
  const bool rewrite = hit && marks[*hit].tool == Tool::Text;
  const std::optional<QString> text =
      hooks_.askText ? hooks_.askText(rewrite ? marks[*hit].text : QString()) : std::nullopt;
  if (!text || text->isEmpty()) return;
  // marks refers to the live list, which apply replaces, so the state to report must be copied
  // first.
  const Marks before = marks;
  Marks after = marks;
  if (rewrite)
    after[*hit].text = *text;
  else
    after.push_back({.tool = Tool::Text, .points = {at}, .style = style_, .text = *text});
  apply(std::move(after));
  select(rewrite ? *hit : annotation_.GetMarks().size() - 1);
  finish(before);
}

}  // namespace annotate
