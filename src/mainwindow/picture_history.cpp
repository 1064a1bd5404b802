/*
 * Keeps the pictures before and after the current one in two stacks, bounded together by step
 * count and bytes. The current picture is in neither, so Undo and Redo take it from the caller and
 * put it on the opposite stack.
 */
#include "mainwindow/picture_history.h"

using platform::Picture;

namespace {
uint64_t bytesOf(const Picture& picture) {
  // Four bytes a pixel, widened before multiplying: 1920 by 1080 counts 8,294,400.
  return uint64_t{4} * static_cast<uint64_t>(picture.Width()) *
         static_cast<uint64_t>(picture.Height());
}
}  // namespace

void PictureHistory::Record(const Picture& before) {
  while (!redo_.empty()) pop(redo_);
  push(undo_, before);
  trim();
}

Picture PictureHistory::Undo(const Picture& current) {
  if (undo_.empty()) return {};
  // Taken out before trim runs, so the bounds cannot drop the step being returned.
  Picture previous = pop(undo_);
  push(redo_, current);
  trim();
  return previous;
}

Picture PictureHistory::Redo(const Picture& current) {
  if (redo_.empty()) return {};
  Picture next = pop(redo_);
  push(undo_, current);
  trim();
  return next;
}

void PictureHistory::Clear() {
  undo_.clear();
  redo_.clear();
  bytes_ = 0;
}

void PictureHistory::MoveOutOfGrabMemory() const {
  for (const Picture& step : undo_) platform::MoveOutOfGrabMemory(step);
  for (const Picture& step : redo_) platform::MoveOutOfGrabMemory(step);
}

void PictureHistory::push(std::deque<Picture>& steps, const Picture& picture) {
  steps.push_back(picture);
  bytes_ += bytesOf(picture);
}

Picture PictureHistory::pop(std::deque<Picture>& steps) {
  // Needs a non-empty stack; each caller checks first.
  Picture picture = steps.back();
  steps.pop_back();
  bytes_ -= bytesOf(picture);
  return picture;
}

// The oldest undo step goes first, then the farthest redo step; a single
// step larger than the bound is not kept at all.
void PictureHistory::trim() {
  while (!undo_.empty() && (Steps() > maxSteps_ || bytes_ > maxBytes_)) {
    bytes_ -= bytesOf(undo_.front());
    undo_.pop_front();
  }
  while (!redo_.empty() && (Steps() > maxSteps_ || bytes_ > maxBytes_)) {
    bytes_ -= bytesOf(redo_.front());
    redo_.pop_front();
  }
}
