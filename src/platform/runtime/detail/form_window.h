#pragma once
// Platform-internal: the toolkit window behind a Form.

#include <QColor>
#include <QFont>
#include <QWidget>
#include <memory>

#include "platform/runtime/form.h"

class QMenuBar;

namespace platform {

struct FontDesign;
// The toolkit font of a design, sized on the same scale as twips.
QFont fontOf(const FontDesign& design);

// The client area: controls sit on it at pixel positions; it paints the
// form's background colour and picture.
class FormClient : public QWidget {
 public:
  FormClient(QWidget* parent, Form& form);
  Picture picture;
  void setForm(Form* form) { form_ = form; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  Form* form_;  // null while the window is kept for the next instance
};

class FormWindow : public QWidget {
 public:
  FormWindow(Form& form, const FormDesign& design);
  // Kept windows pass from one instance of a form to the next.
  static std::unique_ptr<FormWindow> takeKept(Form& form, const FormDesign& design);
  static void keep(std::unique_ptr<FormWindow> window, const FormDesign& design);
  static void dropKept();
  FormClient* client() const { return client_; }
  QMenuBar* menuBar();  // created on first use
  bool hasMenuBar() const { return menuBar_ != nullptr; }
  bool selfFramed() const { return selfFramed_; }
  int menuBarHeight() const;
  void layoutChildren();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setForm(Form* form);
  Form* form_;  // null while kept
  FormClient* client_;
  QMenuBar* menuBar_ = nullptr;
  bool selfFramed_;
  int frame_;
};

// Writes the error that is escaping the handler being dispatched as one line
// to the logging category "pixorra.events", which is off unless turned on
// (QT_LOGGING_RULES="pixorra.events.debug=true").
void logDroppedError();

// Runs an event handler; a run-time error nobody trapped is dropped here, so
// it never unwinds into the toolkit's event loop.
template <class Handler>
void dispatch(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    logDroppedError();
  }
}

}  // namespace platform
