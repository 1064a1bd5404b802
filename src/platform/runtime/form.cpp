#include "platform/runtime/form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/core/errors.h"
#include "platform/imaging/detail/frame_memory.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/detail/form_window.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/screen.h"
#include "platform/x11/window_sync.h"

namespace platform {
namespace {
// The nominal frame sizes the outer measures are made of (pixels).
// The nominal frame, in twips (4, 3 and 19 pixels at 15 twips per pixel):
// the layout formulas take it off in twips, so it keeps its twips at any DPI.
constexpr double kSizableBorder = 60;
constexpr double kFixedBorder = 45;
constexpr double kCaption = 285;
constexpr double kMenuBar = 285;

// One axis of the frame in whole pixels: the near side rounded, the far side
// the rest of the whole frame, so that together they come within a pixel of
// the twips the formulas take off.
std::pair<int, int> framePixels(double nearTwips, double farTwips, double perPixel) {
  const int whole = static_cast<int>(std::floor((nearTwips + farTwips) / perPixel));
  const int near = static_cast<int>(std::lround(nearTwips / perPixel));
  return {near, whole - near};
}

// The form that last became active; Activate runs when another one takes over.
Form* lastActiveForm = nullptr;

// Every form alive, so that dialogs can find the main window and back.
std::vector<Form*>& liveForms() {
  static std::vector<Form*> forms;
  return forms;
}

// Dialogs stay in front of the program's main window: the window in the taskbar.
bool isDialog(const FormDesign& d) {
  return !d.inTaskbar && d.showCaption && d.border != BorderStyle::None;
}
bool isMainWindow(const FormDesign& d) { return d.inTaskbar && d.border != BorderStyle::None; }

Form* shownMainWindow() {
  for (Form* form : liveForms())
    if (isMainWindow(form->Design()) && form->Visible()) return form;
  return nullptr;
}

x11::NativeWindow nativeId(const QWidget& window) {
  return static_cast<x11::NativeWindow>(window.internalWinId());
}

int toPixels(double twips, double perPixel) {
  return static_cast<int>(std::lround(twips / perPixel));
}

Qt::WindowFlags flagsFor(const FormDesign& d) {
  if (d.border == BorderStyle::None) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (d.stayOnTop) flags |= Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
    return flags;
  }
  if (!d.showCaption) return Qt::SplashScreen | Qt::FramelessWindowHint;
  Qt::WindowFlags flags = d.inTaskbar ? Qt::Window : Qt::Tool;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (d.border == BorderStyle::Sizable) flags |= Qt::WindowSystemMenuHint;
  if (d.minMaxButtons) flags |= Qt::WindowMinMaxButtonsHint;
  if (d.stayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// A Wayland compositor places every window itself and ignores a position.
bool compositorPlacesWindows() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A borderless window made to cover the whole screen, such as the capture
// overlay.
bool coversScreen(const QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen && window.geometry().contains(screen->geometry());
}

QColor toQColor(Color c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
}  // namespace

Q_LOGGING_CATEGORY(lcEvents, "pixorra.events", QtInfoMsg)

void logDroppedError() {
  try {
    throw;
  } catch (const RuntimeError& e) {
    qCDebug(lcEvents).noquote() << "An event handler's error was dropped:" << e.number
                                << e.description;
  } catch (const std::exception& e) {
    qCDebug(lcEvents).noquote() << "An event handler's exception was dropped:" << e.what();
  } catch (...) {
    qCDebug(lcEvents) << "An event handler's unknown exception was dropped";
  }
}

struct MenuItem::Impl {
  QAction* action;
  std::function<void()> click;
};

// ---- FormClient ------------------------------------------------------------

FormClient::FormClient(QWidget* parent, Form& form) : QWidget(parent), form_(&form) {
  setAutoFillBackground(true);
}

void FormClient::paintEvent(QPaintEvent*) {
  if (!picture.data()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture.data()->image);
}

void FormClient::mouseDoubleClickEvent(QMouseEvent*) {
  if (form_) dispatch([&] { form_->Form_DblClick(); });
}

void FormClient::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (form_) dispatch([&] { form_->Form_GotFocus(); });
}

// ---- FormWindow ------------------------------------------------------------

FormWindow::FormWindow(Form& form, const FormDesign& design)
    : QWidget(nullptr, flagsFor(design)),
      form_(&form),
      client_(new FormClient(this, form)),
      selfFramed_(!design.showCaption && design.border != BorderStyle::None),
      frame_(selfFramed_ ? form.Frame().left : 0) {
  setWindowTitle(design.caption);
  setFont(fontOf(FontDesign{}));  // the classic dialog face, for every control and the menus
  QPalette palette = client_->palette();
  if (design.backColorSet) palette.setColor(QPalette::Window, toQColor(design.backColor));
  client_->setPalette(palette);
  setFocusPolicy(Qt::NoFocus);
}

namespace {
// The one window kept between instances, and the design it was made for.
// Held bare: a window still kept when the program ends goes with the
// application object, never after it.
struct KeptWindow {
  FormWindow* window = nullptr;
  FormDesign design;
};
KeptWindow& kept() {
  static KeptWindow slot;
  return slot;
}
}  // namespace

void FormWindow::dropKept() { delete std::exchange(kept().window, nullptr); }

std::unique_ptr<FormWindow> FormWindow::takeKept(Form& form, const FormDesign& design) {
  if (!kept().window || !(kept().design == design)) return nullptr;
  frame_memory::noteUse();
  std::unique_ptr<FormWindow> window(std::exchange(kept().window, nullptr));
  window->setForm(&form);
  return window;
}

void FormWindow::keep(std::unique_ptr<FormWindow> window, const FormDesign& design) {
  if (QCoreApplication::closingDown()) return;
  window->hide();
  window->setForm(nullptr);
  dropKept();
  kept() = {window.release(), design};  // for the run: see frame_memory.h
  frame_memory::noteUse();
}

void FormWindow::setForm(Form* form) {
  form_ = form;
  client_->setForm(form);
}

QMenuBar* FormWindow::menuBar() {
  if (!menuBar_) {
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    layoutChildren();
  }
  return menuBar_;
}

int FormWindow::menuBarHeight() const { return menuBar_ ? menuBar_->sizeHint().height() : 0; }

void FormWindow::layoutChildren() {
  const int top = menuBarHeight();
  if (menuBar_) menuBar_->setGeometry(0, 0, width(), top);
  client_->setGeometry(frame_, top + frame_, width() - 2 * frame_, height() - top - 2 * frame_);
}

void FormWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the form decides; unloading destroys this window later
  if (form_) dispatch([&] { form_->Form_QueryUnload(); });
}

void FormWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (!form_) return;
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && lastActiveForm != form_) {
    lastActiveForm = form_;
    dispatch([&] { form_->Form_Activate(); });
  } else if (event->type() == QEvent::WindowStateChange) {
    dispatch([&] { form_->Form_Resize(); });
  }
}

void FormWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (form_) form_->followClientPlace();
}

void FormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
  if (!form_) return;
  form_->followClientPlace();
  if (!form_->unloading_) dispatch([&] { form_->Form_Resize(); });
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  const int shift = (event->modifiers() & Qt::ShiftModifier ? 1 : 0) |
                    (event->modifiers() & Qt::ControlModifier ? 2 : 0) |
                    (event->modifiers() & Qt::AltModifier ? 4 : 0);
  if (form_) dispatch([&] { form_->Form_KeyDown(event->key(), shift); });
}

void FormWindow::paintEvent(QPaintEvent*) {
  if (!selfFramed_) return;
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Mid));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 0, width() - 1, 0);
  painter.drawLine(0, 0, 0, height() - 1);
}

// ---- Form ------------------------------------------------------------------

FormDesign DialogDesign(const QString& caption, double clientWidth, double clientHeight,
                        std::optional<Color> backColor) {
  FormDesign design;
  design.caption = caption;
  design.border = BorderStyle::FixedDialog;
  design.minMaxButtons = false;
  design.inTaskbar = false;
  design.centred = true;
  design.clientWidth = clientWidth;
  design.clientHeight = clientHeight;
  design.backColorSet = backColor.has_value();
  if (backColor) design.backColor = *backColor;
  return design;
}

Form::Form(const FormDesign& design) : design_(design) {
  liveForms().push_back(this);
  if (design_.keepWindow) window_ = FormWindow::takeKept(*this, design_);
  if (!window_) window_ = std::make_unique<FormWindow>(*this, design_);
  const double fx = Screen::TwipsPerPixelX(), fy = Screen::TwipsPerPixelY();
  applyClientGeometry(0, 0, toPixels(design_.clientWidth, fx), toPixels(design_.clientHeight, fy));
}

Form::~Form() {
  if (lastActiveForm == this) lastActiveForm = nullptr;
  std::erase(liveForms(), this);
  menuItems_.clear();
  if (design_.keepWindow) FormWindow::keep(std::move(window_), design_);
}

FrameMetrics Form::Frame() const {
  if (design_.border == BorderStyle::None) return {0, 0, 0, 0};
  const double border = design_.border == BorderStyle::Sizable ? kSizableBorder : kFixedBorder;
  const double caption = design_.showCaption ? kCaption : 0;
  const double menu = window_ && window_->hasMenuBar() ? kMenuBar : 0;
  const auto [left, right] = framePixels(border, border, Screen::TwipsPerPixelX());
  const auto [top, bottom] = framePixels(border + caption + menu, border, Screen::TwipsPerPixelY());
  return {left, top, right, bottom};
}

int Form::menuBarHeight() const { return window_->menuBarHeight(); }

// Client rectangle (pixels, screen coordinates) -> toolkit window geometry.
void Form::applyClientGeometry(int x, int y, int w, int h) {
  QRect geometry(x, y - menuBarHeight(), w, h + menuBarHeight());
  if (window_->selfFramed()) {
    const FrameMetrics f = Frame();
    geometry = QRect(x - f.left, y - f.top, w + f.left + f.right, h + f.top + f.bottom);
  }
  clientPlace_ = QRect(x, y, w, h);
  // Only code changes the size of a fixed window.
  if (design_.border != BorderStyle::Sizable) window_->setFixedSize(geometry.size());
  window_->setGeometry(geometry);
  window_->layoutChildren();  // a hidden window gets no resize event until shown
}

namespace {
struct ClientRect {
  int x, y, w, h;
};
ClientRect clientRectOf(const FormWindow& window, const FrameMetrics& f) {
  const QRect g = window.geometry();
  if (window.selfFramed())
    return {g.x() + f.left, g.y() + f.top, g.width() - f.left - f.right,
            g.height() - f.top - f.bottom};
  const int menu = window.menuBarHeight();
  return {g.x(), g.y() + menu, g.width(), g.height() - menu};
}
}  // namespace

double Form::remembered(int index, double measured) const {
  const double perPixel = index % 2 == 0 ? Screen::TwipsPerPixelX() : Screen::TwipsPerPixelY();
  const std::optional<double>& wanted = requested_[index];
  return wanted && toPixels(*wanted, perPixel) == toPixels(measured, perPixel) ? *wanted : measured;
}

double Form::Left() const {
  return remembered(0,
                    (clientRectOf(*window_, Frame()).x - Frame().left) * Screen::TwipsPerPixelX());
}
double Form::Top() const {
  return remembered(1,
                    (clientRectOf(*window_, Frame()).y - Frame().top) * Screen::TwipsPerPixelY());
}
double Form::Width() const {
  const FrameMetrics f = Frame();
  return remembered(2, (clientRectOf(*window_, f).w + f.left + f.right) * Screen::TwipsPerPixelX());
}
double Form::Height() const {
  const FrameMetrics f = Frame();
  return remembered(3, (clientRectOf(*window_, f).h + f.top + f.bottom) * Screen::TwipsPerPixelY());
}
double Form::ScaleWidth() const {
  return clientRectOf(*window_, Frame()).w * Screen::TwipsPerPixelX();
}
double Form::ScaleHeight() const {
  return clientRectOf(*window_, Frame()).h * Screen::TwipsPerPixelY();
}

void Form::Move(double left, double top, double width, double height) {
  if (GetWindowState() != WindowState::Normal) raise(err::kCantMoveMinimizedForm);
  const FrameMetrics f = Frame();
  const double fx = Screen::TwipsPerPixelX(), fy = Screen::TwipsPerPixelY();
  const int w = std::max(0, toPixels(width, fx) - f.left - f.right);
  const int h = std::max(0, toPixels(height, fy) - f.top - f.bottom);
  // Only a new position cancels the centring of the first showing.
  if (left != Left() || top != Top()) placed_ = true;
  requested_[0] = left;
  requested_[1] = top;
  requested_[2] = width;
  requested_[3] = height;
  applyClientGeometry(toPixels(left, fx) + f.left, toPixels(top, fy) + f.top, w, h);
}
void Form::Move(double left) { Move(left, Top(), Width(), Height()); }
void Form::Move(double left, double top) { Move(left, top, Width(), Height()); }
void Form::SetLeft(double twips) { Move(twips); }
void Form::SetTop(double twips) { Move(Left(), twips); }
void Form::SetWidth(double twips) { Move(Left(), Top(), twips, Height()); }
void Form::SetHeight(double twips) { Move(Left(), Top(), Width(), twips); }

void Form::placeAtCentre() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const FrameMetrics f = Frame();
  const ClientRect c = clientRectOf(*window_, f);
  const int outerW = c.w + f.left + f.right, outerH = c.h + f.top + f.bottom;
  applyClientGeometry(area.x() + (area.width() - outerW) / 2 + f.left,
                      area.y() + (area.height() - outerH) / 2 + f.top, c.w, c.h);
}

void Form::Load() {
  if (loaded_) return;
  loaded_ = true;
  Form_Load();
}

void Form::followClientPlace() {
  if (!window_->isVisible() || GetWindowState() != WindowState::Normal) return;
  const ClientRect c = clientRectOf(*window_, Frame());
  clientPlace_ = QRect(c.x, c.y, c.w, c.h);
}

void Form::Show() {
  Load();
  const bool wasHidden = !window_->isVisible();
  if (!placed_) {
    if (design_.centred) placeAtCentre();
    placed_ = true;
  } else if (!window_->isVisible() && clientPlace_ && GetWindowState() == WindowState::Normal) {
    applyClientGeometry(clientPlace_->x(), clientPlace_->y(), clientPlace_->width(),
                        clientPlace_->height());
  }
  if (Form* owner = isDialog(design_) ? shownMainWindow() : nullptr) keepInFrontOf(*owner);
  // Where the compositor places windows, only a full-screen window is sure
  // to cover the screen, above any panel.
  if (design_.border == BorderStyle::None && compositorPlacesWindows() && coversScreen(*window_))
    window_->showFullScreen();
  else
    window_->show();
  if (wasHidden)
    x11::WaitUntilMapped(nativeId(*window_),
                         window_->windowFlags().testFlag(Qt::X11BypassWindowManagerHint), 1000);
  window_->raise();
  window_->activateWindow();
  // A window above the window manager gets no focus from it: it takes the
  // keyboard itself while it is up (the server lets go once it is unmapped).
  if (wasHidden && window_->windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
    window_->windowHandle()->setKeyboardGrabEnabled(true);
  if (wasHidden && isMainWindow(design_)) bringDialogsInFront();
}

// The window manager keeps a transient window in front of its owner. The
// toolkit writes the hint when it maps the window; a mapped one gets it here.
void Form::keepInFrontOf(Form& owner) {
  window_->winId();  // makes the toolkit window the owner is set on
  window_->windowHandle()->setTransientParent(owner.window_->windowHandle());
  if (window_->isVisible()) x11::SetTransientFor(nativeId(*window_), nativeId(*owner.window_));
}

// Dialogs shown before the main window came up go in front of it.
void Form::bringDialogsInFront() {
  for (Form* dialog : liveForms())
    if (isDialog(dialog->design_) && dialog->Visible()) {
      dialog->keepInFrontOf(*this);
      dialog->window_->raise();
    }
}

void Form::Hide() {
  hideWindow();
  Forms::hidden();
}

void Form::hideWindow() {
  if (lastActiveForm == this) lastActiveForm = nullptr;
  window_->hide();
  // Hiding a managed window is a request too: return once it is off the screen.
  x11::WaitUntilUnmapped(nativeId(*window_), 1000);
}

bool Form::Visible() const { return window_->isVisible(); }

void Form::SetVisible(bool visible) {
  if (visible)
    Show();
  else {
    Load();
    Hide();
  }
}

void Form::Unload() {
  if (unloading_) return;
  unloading_ = true;
  Form_Unload();
  Forms::release(*this);
}

void Form::adopt(Timer& timer) { timers_.push_back(&timer); }

void Form::retire() {
  for (Timer* timer : timers_) timer->SetEnabled(false);
  hideWindow();
}

void Form::ZOrder() {
  window_->raise();
  if (window_->isVisible()) window_->activateWindow();
}

WindowState Form::GetWindowState() const {
  const Qt::WindowStates state = window_->windowState();
  if (state & Qt::WindowMinimized) return WindowState::Minimized;
  if (state & Qt::WindowMaximized) return WindowState::Maximized;
  return WindowState::Normal;
}

void Form::SetWindowState(WindowState state) {
  switch (state) {
    case WindowState::Normal:
      window_->setWindowState(Qt::WindowNoState);
      break;
    case WindowState::Minimized:
      window_->setWindowState(Qt::WindowMinimized);
      break;
    case WindowState::Maximized:
      window_->setWindowState(Qt::WindowMaximized);
      break;
  }
}

QString Form::Caption() const { return window_->windowTitle(); }
void Form::SetCaption(const QString& caption) { window_->setWindowTitle(caption); }

Picture Form::Icon() const { return icon_; }

void Form::SetIcon(const Picture& icon) {
  icon_ = icon;
  window_->setWindowIcon(icon.data() ? QIcon(QPixmap::fromImage(icon.data()->image)) : QIcon());
}

void Form::SetPicture(const Picture& picture) {
  window_->client()->picture = picture;
  window_->client()->update();
}
Picture Form::GetPicture() const { return window_->client()->picture; }

Control* Form::ActiveControl() const {
  for (const QWidget* w = window_->focusWidget(); w && w != window_.get(); w = w->parentWidget())
    if (Control* control = Control::fromWidget(w)) return control;
  return nullptr;
}

std::vector<MenuItem*> Form::AddMenu(const QString& caption,
                                     const std::vector<MenuItemDesign>& items) {
  const bool first = !window_->hasMenuBar();
  const ClientRect before = clientRectOf(*window_, Frame());
  QMenu* menu = window_->menuBar()->addMenu(caption);
  if (first) applyClientGeometry(before.x, before.y, before.w, before.h);
  std::vector<MenuItem*> made;
  for (const MenuItemDesign& item : items) {
    if (item.caption == QLatin1String("-")) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(item.caption);
    if (!item.shortcut.isEmpty()) {
      action->setShortcuts(QKeySequence::listFromString(item.shortcut));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setCheckable(item.checkable);
    action->setChecked(item.checked);
    auto impl = std::make_unique<MenuItem::Impl>(MenuItem::Impl{action, item.click});
    menuItems_.push_back(std::make_unique<MenuItem>(std::move(impl), item.name));
    MenuItem* entry = menuItems_.back().get();
    QObject::connect(action, &QAction::triggered, action, [entry, action] {
      // A checkable action flips itself when chosen; the program's handler
      // owns the check mark, so put it back first.
      if (action->isCheckable()) {
        const QSignalBlocker block(action);
        action->setChecked(!action->isChecked());
      }
      entry->Click();
    });
    made.push_back(entry);
  }
  return made;
}

// ---- MenuItem --------------------------------------------------------------

MenuItem::MenuItem(std::unique_ptr<Impl> impl, QString name)
    : impl_(std::move(impl)), name_(std::move(name)) {}
MenuItem::~MenuItem() = default;

bool MenuItem::Checked() const { return impl_->action->isChecked(); }
void MenuItem::SetChecked(bool checked) { impl_->action->setChecked(checked); }

void MenuItem::Click() {
  if (impl_->click) dispatch(impl_->click);
}

}  // namespace platform
