#pragma once
// The undo history of the current picture: the pictures that changes
// replaced, bounded by steps and by pixel memory, the oldest going first.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/imaging/picture.h"

class PictureHistory {
 public:
  // The last 20 steps or 1 GB of 32-bit pixels, whichever is less.
  explicit PictureHistory(size_t maxSteps = 20, uint64_t maxBytes = uint64_t{1} << 30)
      : maxSteps_(maxSteps), maxBytes_(maxBytes) {}

  // A change is about to replace `before`: it becomes the step Undo returns
  // to, and what was undone can no longer be redone.
  void Record(const platform::Picture& before);
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // Both return the picture to show and keep `current` for the way back;
  // the empty picture when there is no step.
  platform::Picture Undo(const platform::Picture& current);
  platform::Picture Redo(const platform::Picture& current);
  void Clear();
  // Every step's pixels leave the memory kept for grabs (see
  // platform::MoveOutOfGrabMemory): a step kept for undo would otherwise
  // hold the memory the next capture is to reuse.
  void MoveOutOfGrabMemory() const;

  size_t Steps() const { return undo_.size() + redo_.size(); }
  uint64_t Bytes() const { return bytes_; }

 private:
  void push(std::deque<platform::Picture>& steps, const platform::Picture& picture);
  platform::Picture pop(std::deque<platform::Picture>& steps);
  void trim();

  std::deque<platform::Picture> undo_;  // newest at the back
  std::deque<platform::Picture> redo_;  // newest at the back
  size_t maxSteps_;
  uint64_t maxBytes_;
  uint64_t bytes_ = 0;
};
