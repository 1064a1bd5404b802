/*
 * Message and input boxes share one pattern: a process-wide responder slot is asked first, and its
 * answer is returned without creating a widget. With an empty slot, a modal Qt dialog runs over
 * the active window and its outcome becomes IDOK or IDCANCEL, or an optional text. A responder
 * stays in force until it is replaced, an empty one bringing the real boxes back.
 */
#include "platform/runtime/msgbox.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/artwork.h"
#include "platform/runtime/detail/artwork_image.h"

namespace platform {
namespace {
MsgBoxResponder& responderSlot() {
  static MsgBoxResponder responder;
  return responder;
}

QMessageBox::Icon iconOf(int style) {
  // Only bits 4 to 6 choose the icon, so button bits may be added freely: 49 (OKCancel +
  // Exclamation) masks to 48, a warning.
  switch (style & 0x70) {
    case MsgBoxStyle::Exclamation:
      return QMessageBox::Warning;
    case MsgBoxStyle::Information:
      return QMessageBox::Information;
    case 16:
      return QMessageBox::Critical;
    case 32:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}
QString artworkOf(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Warning:
      return QStringLiteral(":/msgbox/warning.png");
    case QMessageBox::Information:
      return QStringLiteral(":/msgbox/information.png");
    case QMessageBox::Critical:
      return QStringLiteral(":/msgbox/critical.png");
    case QMessageBox::Question:
      return QStringLiteral(":/msgbox/question.png");
    default:
      return QString();
  }
}

// The toolkit draws its 32-pixel icons at every DPI; on a scaled screen the
// box shows ours, drawn at the size of its texts.
void scaleIcon(QMessageBox& box, QMessageBox::Icon icon) {
  const int side = ScaledPixels(32);
  if (icon == QMessageBox::NoIcon || side == 32) return;
  try {
    const QImage drawn = artworkImage(artworkOf(icon), QSize(32, 32), QSize(side, side));
    if (!drawn.isNull()) box.setIconPixmap(QPixmap::fromImage(drawn));
  } catch (const RuntimeError&) {
    // The toolkit's own icon stays.
  }
}
}  // namespace

void setMsgBoxResponder(MsgBoxResponder responder) { responderSlot() = std::move(responder); }

int MsgBox(const QString& prompt, int style, const QString& title) {
  const QString shownTitle = title.isEmpty() ? App::Title() : title;
  // The responder gets the style unmasked, and its number is returned unchecked.
  if (responderSlot()) return responderSlot()({prompt, style, shownTitle});

  QMessageBox box(iconOf(style), shownTitle, prompt, QMessageBox::NoButton,
                  QApplication::activeWindow());
  scaleIcon(box, iconOf(style));
  QAbstractButton* ok = box.addButton(QMessageBox::Ok);
  QAbstractButton* cancel = nullptr;
  // The low four bits must equal 1: style 65 gives Cancel with the information icon, while other
  // values show OK alone.
  if ((style & 0x0F) == MsgBoxStyle::OKCancel) cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(static_cast<QPushButton*>(ok));
  // Escape or closing the window counts as this button, so a box without Cancel then answers IDOK.
  box.setEscapeButton(cancel ? cancel : ok);
  box.exec();
  return cancel && box.clickedButton() == cancel ? IDCANCEL : IDOK;
}

namespace {
InputBoxResponder& inputResponderSlot() {
  static InputBoxResponder responder;
  return responder;
}
}  // namespace

void setInputBoxResponder(InputBoxResponder responder) {
  inputResponderSlot() = std::move(responder);
}

std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                const QString& defaultText) {
  if (inputResponderSlot()) return inputResponderSlot()(prompt, defaultText);
  bool ok = false;
  const QString text =
      QInputDialog::getText(QApplication::activeWindow(), title.isEmpty() ? App::Title() : title,
                            prompt, QLineEdit::Normal, defaultText, &ok);
  // The flag, not the text, tells cancelling apart: OK on an empty field returns an empty string.
  return ok ? std::optional<QString>(text) : std::nullopt;
}

void DoEvents() {
  QCoreApplication::sendPostedEvents();
  // User input is included, so other handlers may run before this returns, and callers must expect
  // changed state.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace platform
