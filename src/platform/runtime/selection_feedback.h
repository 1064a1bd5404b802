#pragma once
// What the user sees while picking a rectangle on a frozen picture: beyond
// the selection the picture dimmed, inside it as it is; beside the pointer a
// magnifier of the pixels under it, the centre one marked, with its colour as
// #RRGGBB, the selection's size in pixels (W × H) and the pointer's position.
// Drawn over a picture box's picture and below its lines; each change repaints
// only what it changes, so that a move over a large screen stays within a frame.

#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;

namespace platform {

class PictureBox;

class SelectionFeedback {
 public:
  explicit SelectionFeedback(PictureBox& box);
  ~SelectionFeedback();
  SelectionFeedback(const SelectionFeedback&) = delete;
  SelectionFeedback& operator=(const SelectionFeedback&) = delete;

  // The pointer at (x, y), the box's pixels: the magnifier and readout follow.
  void Track(QPoint pointer);
  // A selection from the press point to the pointer, both corners shown.
  void Select(QPoint press, QPoint pointer);
  // Neither selection nor magnifier.
  void Clear();
  // The readout as one line: "W × H at X, Y #RRGGBB", without the size
  // before a selection; empty while the pointer is not known.
  QString Readout() const;

 private:
  struct Texts {
    QString size, position, colour;  // each empty where there is none
  };
  Texts texts() const;
  QRect selected() const;
  QRect panel() const;
  void repaint(const QRect& area);
  void paint(QPainter& painter, const QRect& area) const;
  void paintPanel(QPainter& painter) const;

  PictureBox& box_;
  std::optional<QPoint> pointer_;
  std::optional<QPoint> press_;
};

}  // namespace platform
