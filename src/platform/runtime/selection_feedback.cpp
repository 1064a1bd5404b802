/*
 * Draws the dimming, the magnifier and the readout over a picture box while a rectangle is picked.
 * The pointer and the press point are the only state of its own; the selection, the panel's place
 * and the texts are worked out from them at every use, together with the box's picture, size and
 * font. Drawing happens through the overlay callback that the constructor installs, while the
 * methods that change the state merely ask the box to repaint the areas concerned.
 */
#include "platform/runtime/selection_feedback.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>
#include <QStringList>
#include <QWidget>
#include <cstdlib>

#include "platform/imaging/detail/picture_data.h"
#include "platform/runtime/artwork.h"
#include "platform/runtime/controls.h"

namespace platform {
namespace {
constexpr int kCells = 15;  // the magnifier's side in pixels of the picture; odd, for a centre
const QColor kDimmed(0, 0, 0, 110);
const QColor kPanel(24, 24, 24, 235);

int cell() { return ScaledPixels(8); }  // a magnified pixel
int gap() { return ScaledPixels(20); }  // between the pointer and the panel

QString hexOf(QRgb colour) {
  // The mask drops the alpha byte that a QRgb carries on top: opaque red, 0xFFFF0000, gives
  // #FF0000. The padding keeps six digits, so 0x0000FF gives #0000FF.
  return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}
}  // namespace

SelectionFeedback::SelectionFeedback(PictureBox& box) : box_(box) {
  box_.setOverlay([this](QPainter& painter, const QRect& area) { paint(painter, area); });
}

// The callback holds a pointer to this object, so it has to go first; the box must outlive the
// object.
SelectionFeedback::~SelectionFeedback() { box_.setOverlay({}); }

void SelectionFeedback::Track(QPoint pointer) {
  if (pointer_ == pointer) return;
  // panel() is worked out from pointer_, so this call names the old place and the one after the
  // assignment the new.
  repaint(panel());
  pointer_ = pointer;
  repaint(panel());
}

void SelectionFeedback::Select(QPoint press, QPoint pointer) {
  // Read before Track() moves the pointer, as selected() would afterwards give the new rectangle
  // only.
  const QRect before = selected();
  const bool wasSelecting = press_.has_value();
  press_ = press;
  Track(pointer);
  // The first selection dims everything around it, so the whole box changes at once.
  if (!wasSelecting) return repaint(QRect(0, 0, box_.ScaleWidth(), box_.ScaleHeight()));
  // The dimmed area changes only between the two rectangles.
  for (const QRect& changed : QRegion(before).xored(selected())) repaint(changed);
}

void SelectionFeedback::Clear() {
  if (press_) repaint(QRect(0, 0, box_.ScaleWidth(), box_.ScaleHeight()));
  repaint(panel());
  press_.reset();
  pointer_.reset();
}

SelectionFeedback::Texts SelectionFeedback::texts() const {
  Texts texts;
  if (!pointer_) return texts;
  if (press_) {
    // The distance between the corners: from x 10 to x 14 it is 4, while selected() spans 5
    // columns, as both corners are in.
    texts.size = QStringLiteral("%1 \u00D7 %2")
                     .arg(std::abs(pointer_->x() - press_->x()))
                     .arg(std::abs(pointer_->y() - press_->y()));
  }
  texts.position = QStringLiteral("%1, %2").arg(pointer_->x()).arg(pointer_->y());
  const PictureData* picture = box_.GetPicture().data();
  // The pointer may be beyond the picture's edge, where there is no pixel to read; the colour then
  // stays empty.
  if (picture && picture->image.rect().contains(*pointer_))
    texts.colour = hexOf(picture->image.pixel(*pointer_));
  return texts;
}

QString SelectionFeedback::Readout() const {
  const Texts shown = texts();
  // A press at (10, 20) and the pointer at (110, 70) give "100 × 50 at 110, 70", then the colour
  // if there is one.
  QString line =
      shown.size.isEmpty() ? shown.position : shown.size + QStringLiteral(" at ") + shown.position;
  if (!shown.colour.isEmpty()) line += QLatin1Char(' ') + shown.colour;
  return line;
}

// Both corners are in: the band is drawn on the far row and column too.
QRect SelectionFeedback::selected() const {
  if (!press_ || !pointer_) return QRect();
  return QRect(*press_, *pointer_).normalized();
}

// The magnifier with its readout below, beside the pointer on the side that
// has room.
QRect SelectionFeedback::panel() const {
  if (!pointer_) return QRect();
  const QFontMetrics metrics(box_.widget()->font());
  const int side = kCells * cell() + 2;
  // Room for three lines even when fewer are shown, so that the panel keeps its size when a
  // selection starts. With a cell of 8 the side is 15 * 8 + 2 = 122, the 2 being a rim of one
  // pixel around the lens.
  const QSize size(side, side + 3 * metrics.height() + 4);
  QPoint at = *pointer_ + QPoint(gap(), gap());
  // Example: in a box 1000 wide, with a gap of 20 and a panel of 122, a pointer at 900 would end
  // the panel at 1042, so its left edge goes to 900 - 20 - 122 = 758.
  if (at.x() + size.width() > box_.ScaleWidth()) at.rx() = pointer_->x() - gap() - size.width();
  if (at.y() + size.height() > box_.ScaleHeight()) at.ry() = pointer_->y() - gap() - size.height();
  return QRect(at, size);
}

void SelectionFeedback::repaint(const QRect& area) {
  // An unknown pointer gives an empty panel; dropping it here spares the callers a check.
  if (!area.isEmpty()) box_.repaint(area);
}

void SelectionFeedback::paint(QPainter& painter, const QRect& area) const {
  if (press_) {
    // The rectangles of a region do not overlap, so the translucent colour darkens no pixel twice
    // in one pass.
    for (const QRect& outside : QRegion(area).subtracted(selected()))
      painter.fillRect(outside, kDimmed);
  }
  if (pointer_ && panel().intersects(area)) paintPanel(painter);
}

void SelectionFeedback::paintPanel(QPainter& painter) const {
  const QRect frame = panel();
  painter.fillRect(frame, kPanel);
  const int size = cell();
  const QRect lens(frame.topLeft() + QPoint(1, 1), QSize(kCells * size, kCells * size));
  // Seven pixels on either side of the pointer's own: at (100, 50) the lens starts with pixel (93,
  // 43).
  const QPoint first = *pointer_ - QPoint(kCells / 2, kCells / 2);
  const PictureData* picture = box_.GetPicture().data();
  if (picture) {
    // Pixels beyond the picture stay the panel's colour; each is one square.
    const QRect source = QRect(first, QSize(kCells, kCells)).intersected(picture->image.rect());
    // Near an edge the target shrinks and shifts with the source: a pointer at x 2 gives a first
    // column of -5, the source starts at 0, and the target starts five cells into the lens.
    const QRect target(lens.topLeft() + (source.topLeft() - first) * size, source.size() * size);
    painter.drawImage(target, picture->image, source);
  }
  const QRect centre(lens.topLeft() + QPoint(kCells / 2, kCells / 2) * size, QSize(size, size));
  painter.setPen(QPen(Qt::black, 1));
  // With a pen one pixel wide drawRect reaches one pixel beyond the rectangle on the right and
  // below, so black runs just around the cell and white just around black; one of them shows on
  // light and dark pixels alike.
  painter.drawRect(centre.adjusted(-1, -1, 0, 0));
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(centre.adjusted(-2, -2, 1, 1));

  const QFontMetrics metrics(painter.font());
  const Texts shown = texts();
  QStringList lines{shown.size, shown.position, shown.colour};
  // A missing size or colour leaves no blank line; the others move up.
  lines.removeAll(QString());
  painter.setPen(Qt::white);
  int y = lens.bottom() + 3;
  for (const QString& line : lines) {
    painter.drawText(QRect(frame.left() + 4, y, frame.width() - 8, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, line);
    y += metrics.height();
  }
}

}  // namespace platform
