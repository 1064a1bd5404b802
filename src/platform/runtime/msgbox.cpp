#include "platform/runtime/msgbox.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/runtime/app.h"

namespace platform {
namespace {
MsgBoxResponder& responderSlot() {
  static MsgBoxResponder responder;
  return responder;
}

QMessageBox::Icon iconOf(int style) {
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
}  // namespace

void setMsgBoxResponder(MsgBoxResponder responder) { responderSlot() = std::move(responder); }

int MsgBox(const QString& prompt, int style, const QString& title) {
  const QString shownTitle = title.isEmpty() ? App::Title() : title;
  if (responderSlot()) return responderSlot()({prompt, style, shownTitle});

  QMessageBox box(iconOf(style), shownTitle, prompt, QMessageBox::NoButton,
                  QApplication::activeWindow());
  QAbstractButton* ok = box.addButton(QMessageBox::Ok);
  QAbstractButton* cancel = nullptr;
  if ((style & 0x0F) == MsgBoxStyle::OKCancel) cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(static_cast<QPushButton*>(ok));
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
  return ok ? std::optional<QString>(text) : std::nullopt;
}

void DoEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace platform
