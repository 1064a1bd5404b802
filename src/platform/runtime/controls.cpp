/*
 * Puts classic form controls on top of Qt widgets: a Control deletes its widget, keeps the bounds
 * in its parent's unit (twips on a form, pixels in a picture box) and turns them into widget
 * geometry through applyGeometry. Qt signals and events travel the other way, into public handlers
 * such as Click or MouseDown, which are looked up when the event arrives and run through dispatch.
 * The picture box is split in two: PictureBox offers the properties, while PictureSurface paints
 * and translates between widget positions and picture pixels. Line objects and the overlay draw on
 * that surface without becoming part of its image. Indexes of toolbar buttons and their menu items
 * count from 1.
 */
#include "platform/runtime/controls.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/errors.h"
#include "platform/imaging/detail/parallel_bands.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/imaging/detail/sketch_data.h"
#include "platform/runtime/artwork.h"
#include "platform/runtime/detail/artwork_image.h"
#include "platform/runtime/detail/form_window.h"
#include "platform/runtime/screen.h"

namespace platform {
namespace {
// The dynamic property under which a Control leaves its own address on its widget, so that
// fromWidget can find the way back.
const char* const kControlProperty = "platformControl";
constexpr int kBoxBorder = 2;  // a picture box's 3D border, pixels

// Red sits in the high byte: 0xFF8000 becomes red 255, green 128, blue 0.
QColor toQColor(Color c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

}  // namespace

// Twips sizes follow whole twips per pixel (8 at 192 DPI: as if at 180 DPI),
// while the toolkit sizes points at the screen's own DPI; points go through
// the twips scale too, so that texts keep to the controls made for them.
double pointsOnScreen(double points) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 0;
  // At 96 DPI and 15 twips per pixel the factor is 1440 / 15 / 96 = 1. At 192 DPI and 8 twips it
  // is 180 / 192, so 8 points become 7.5. Without a screen, or with one that reports no DPI, the
  // size passes through unchanged.
  return dpi > 0 ? points * (1440.0 / Screen::TwipsPerPixelY()) / dpi : points;
}

QFont fontOf(const FontDesign& design) {
  QFont font(design.family);
  // The classic dialog face is narrow; the layouts were made for its widths.
  if (design.family == QLatin1String("MS Sans Serif"))
    font.setFamilies({design.family, QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Helvetica")});
  // The hint counts when none of the named families is installed.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointsOnScreen(design.points));
  font.setBold(design.bold);
  return font;
}

namespace {

// Packs buttons into bits: left 1, right 2, middle 4, so left and middle together give 5. It
// serves both for the one button that changed and for the set now held.
int mouseButtonsOf(Qt::MouseButtons buttons) {
  return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
         (buttons & Qt::MiddleButton ? 4 : 0);
}

// Shift is 1, Ctrl 2 and Alt 4, so Ctrl+Alt gives 6.
int shiftOf(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
         (modifiers & Qt::AltModifier ? 4 : 0);
}
}  // namespace

// ---- Control ---------------------------------------------------------------

ControlParent::ControlParent(Form& form) : widget(form.window().client()), twips(true) {}

// The geometry is not applied here: the constructors of the derived controls call applyGeometry
// themselves, after setting up their widgets. A new kind of control has to do the same, or its
// widget ignores the bounds.
Control::Control(ControlParent parent, QString name, QWidget* widget, Bounds bounds)
    : name_(std::move(name)), widget_(widget), twips_(parent.twips), bounds_(bounds) {
  widget_->setParent(parent.widget);
  widget_->setObjectName(name_);
  widget_->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
}

// Deleting the widget also takes it out of its Qt parent and deletes the child widgets still on
// it.
Control::~Control() { delete widget_; }

// Returns null for a widget that carries no control, such as a form's client area or the inner
// parts of a text box. It looks at this one widget and does not climb to its parents.
Control* Control::fromWidget(const QWidget* widget) {
  const QVariant value = widget->property(kControlProperty);
  return value.isValid() ? reinterpret_cast<Control*>(value.value<quintptr>()) : nullptr;
}

// This is the horizontal scale. Exactly 1.0 stands for a parent measured in pixels, which
// fitToPicture relies on to tell the two units apart.
double Control::unit() const { return twips_ ? Screen::TwipsPerPixelX() : 1.0; }

// floor(x + 0.5) rounds halves the same way on both sides of zero: 2.5 goes to 3 and -2.5 to -2,
// where lround would give -3. A canvas scrolled past zero therefore does not jump by an extra
// pixel.
void Control::applyGeometry() {
  const double fx = twips_ ? Screen::TwipsPerPixelX() : 1.0;
  const double fy = twips_ ? Screen::TwipsPerPixelY() : 1.0;
  // Positions may be fractional or negative (a scrolled canvas); sizes round.
  widget_->setGeometry(static_cast<int>(std::floor(bounds_.left / fx + 0.5)),
                       static_cast<int>(std::floor(bounds_.top / fy + 0.5)),
                       static_cast<int>(std::lround(bounds_.width / fx)),
                       static_cast<int>(std::lround(bounds_.height / fy)));
}

// The bounds keep the value as given and only the widget's geometry is rounded, so rounding errors
// do not add up over repeated moves.
void Control::SetLeft(double value) {
  bounds_.left = value;
  applyGeometry();
}
void Control::SetTop(double value) {
  bounds_.top = value;
  applyGeometry();
}
void Control::SetWidth(double value) {
  // Checked before the assignment, relying on raise not to return, so that a refused size never
  // reaches the bounds.
  if (value < 0) raise(err::kInvalidPropertyValue);
  bounds_.width = value;
  applyGeometry();
}
void Control::SetHeight(double value) {
  if (value < 0) raise(err::kInvalidPropertyValue);
  bounds_.height = value;
  applyGeometry();
}
// Both sizes are checked before anything is stored, and the widget gets one geometry change
// instead of four.
void Control::Move(double left, double top, double width, double height) {
  if (width < 0 || height < 0) raise(err::kInvalidPropertyValue);
  bounds_ = {left, top, width, height};
  applyGeometry();
}

// Asks for the widget's own hidden flag, not isVisible: a control that was set visible still
// counts as visible while its form is off the screen.
bool Control::Visible() const { return !widget_->isHidden(); }
void Control::SetVisible(bool visible) { widget_->setVisible(visible); }

void Control::SetFocus() {
  // Unlike Visible, this needs the widget to be really on show, its parents included. Calling it
  // before the form is shown raises the error.
  if (!widget_->isVisible() || !widget_->isEnabled()) raise(err::kInvalidProcedureCall);
  widget_->setFocus(Qt::OtherFocusReason);
}

// This only queues a repaint; the painting happens when the event loop gets to it.
void Control::Refresh() { widget_->update(); }

// ---- Label, TextBox, CommandButton -----------------------------------------

Label::Label(ControlParent parent, QString name, Bounds bounds, const QString& caption,
             FontDesign font, Align align)
    : Control(parent, std::move(name), new QLabel(caption), bounds) {
  auto* label = static_cast<QLabel*>(widget());
  label->setFont(fontOf(font));
  label->setWordWrap(true);
  label->setAlignment((align == Align::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
  // Without this the label would guess the format, and a caption that looks like HTML would be
  // shown as formatted text.
  label->setTextFormat(Qt::PlainText);
  applyGeometry();
}
QString Label::Caption() const { return static_cast<QLabel*>(widget())->text(); }
void Label::SetCaption(const QString& caption) { static_cast<QLabel*>(widget())->setText(caption); }

TextBox::TextBox(ControlParent parent, QString name, Bounds bounds, const QString& text)
    : Control(parent, std::move(name), new QPlainTextEdit(text), bounds) {
  auto* edit = static_cast<QPlainTextEdit*>(widget());
  edit->setReadOnly(true);
  // A bar that is always there keeps the width for the text constant, so the line breaks do not
  // shift when the text outgrows the box.
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  applyGeometry();
}
QString TextBox::Text() const { return static_cast<QPlainTextEdit*>(widget())->toPlainText(); }
namespace {
// Qt fits a word wider than the box into its lines in time that grows with
// the square of the word's length: a 64 KiB word takes a second.
bool holdsOverlongWord(const QString& text) {
  // The run has to exceed the limit: 1000 characters without a space still wrap by words, the
  // 1001st switches the whole text over. The length of the text as a whole does not matter.
  constexpr qsizetype kLongestWord = 1000;
  qsizetype run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestWord) return true;
  }
  return false;
}
}  // namespace

void TextBox::SetText(const QString& text) {
  auto* edit = static_cast<QPlainTextEdit*>(widget());
  // The mode is set before the text, so that a new overlong word is not laid out by the slow rule
  // first. It is chosen afresh on each call, and a later ordinary text goes back to wrapping by
  // words.
  edit->setWordWrapMode(holdsOverlongWord(text) ? QTextOption::WrapAnywhere
                                                : QTextOption::WordWrap);
  edit->setPlainText(text);
}

CommandButton::CommandButton(ControlParent parent, QString name, Bounds bounds,
                             const QString& caption)
    : Control(parent, std::move(name), new QPushButton(caption), bounds) {
  auto* button = static_cast<QPushButton*>(widget());
  // Keeps a button in a dialog from becoming the default one just by taking the focus; SetDefault
  // turns this on again for the chosen button.
  button->setAutoDefault(false);
  // Click is read at the time of the press, so it may be assigned or replaced after construction.
  // The button is also the connection's context, which ends the connection with the widget.
  QObject::connect(button, &QPushButton::clicked, button, [this] {
    if (Click) dispatch(Click);
  });
  applyGeometry();
}
QString CommandButton::Caption() const { return static_cast<QPushButton*>(widget())->text(); }
void CommandButton::SetDefault(bool isDefault) {
  auto* button = static_cast<QPushButton*>(widget());
  button->setDefault(isDefault);
  button->setAutoDefault(isDefault);
}
void CommandButton::SetCancel(bool isCancel) {
  // False is a no-op: a shortcut made by an earlier call stays in place.
  if (!isCancel) return;
  // The shortcut belongs to the top-level window the button is in at this moment, so the button
  // must already sit on its form.
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), widget()->window());
  shortcut->setContext(Qt::WindowShortcut);
  // click() takes the same path as a mouse click and does nothing while the button is disabled.
  // With the button as context, the connection ends when the button goes, even though the shortcut
  // lives on the window.
  QObject::connect(shortcut, &QShortcut::activated, widget(),
                   [button = static_cast<QPushButton*>(widget())] { button->click(); });
}
void CommandButton::SetToolTip(const QString& text) { widget()->setToolTip(text); }

// ---- ScrollBar -------------------------------------------------------------

namespace {
// The toolkit's scroll bars invert their controls for the wheel, which also
// swaps the arrow keys of a horizontal bar: Left must move towards Min.
class ArrowKeysScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool left = event->key() == Qt::Key_Left, right = event->key() == Qt::Key_Right;
    // Vertical bars and all other keys keep the toolkit's own handling.
    if (orientation() != Qt::Horizontal || !(left || right))
      return QScrollBar::keyPressEvent(event);
    // In a left-to-right layout Left gives true and steps down, Right gives false and steps up; a
    // right-to-left layout swaps both, matching a bar whose Min is at the right.
    const bool towardsMin = left != isRightToLeft();
    triggerAction(towardsMin ? SliderSingleStepSub : SliderSingleStepAdd);
    event->accept();
  }
};
}  // namespace

ScrollBar::ScrollBar(ControlParent parent, QString name, Bounds bounds, Orientation orientation)
    : Control(parent, std::move(name),
              new ArrowKeysScrollBar(orientation == Orientation::Vertical ? Qt::Vertical
                                                                          : Qt::Horizontal),
              bounds) {
  auto* bar = static_cast<QScrollBar*>(widget());
  bar->setTracking(false);  // the thumb reports its value once it is let go
  bar->setRange(0, 32767);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  bar->setFocusPolicy(Qt::StrongFocus);
  // The signal also comes when code changes the value, so SetValue runs Change too, provided the
  // new value differs from the old one.
  QObject::connect(bar, &QScrollBar::valueChanged, bar, [this] {
    if (Change) dispatch(Change);
  });
  // This one comes during a drag of the thumb, while the bar's committed value still stands; Value
  // therefore reads the slider's position, so that a Scroll handler sees where the thumb is.
  QObject::connect(bar, &QScrollBar::sliderMoved, bar, [this] {
    if (Scroll) dispatch(Scroll);
  });
  applyGeometry();
}

namespace {
QScrollBar* barOf(const Control& control) { return static_cast<QScrollBar*>(control.widget()); }
}  // namespace

// Away from a drag of the thumb the two are the same.
int ScrollBar::Value() const { return barOf(*this)->sliderPosition(); }
void ScrollBar::SetValue(int value) {
  // The toolkit would silently clamp the value to the range; here a value outside it is an error.
  if (value < Min() || value > Max()) raise(err::kInvalidPropertyValue);
  barOf(*this)->setValue(value);
}
int ScrollBar::Min() const { return barOf(*this)->minimum(); }
void ScrollBar::SetMin(int value) { barOf(*this)->setMinimum(value); }
int ScrollBar::Max() const { return barOf(*this)->maximum(); }
// Lowering the maximum below the current value pulls the value down with it and so runs Change:
// with the value at 80, SetMax(50) leaves 50. SetMin does the like at the other end.
void ScrollBar::SetMax(int value) { barOf(*this)->setMaximum(value); }
int ScrollBar::SmallChange() const { return barOf(*this)->singleStep(); }
void ScrollBar::SetSmallChange(int value) { barOf(*this)->setSingleStep(value); }
int ScrollBar::LargeChange() const { return barOf(*this)->pageStep(); }
void ScrollBar::SetLargeChange(int value) { barOf(*this)->setPageStep(value); }

// ---- FormLine --------------------------------------------------------------

namespace {
// A plain filled rectangle; FormLine gives it the line's extent as its size.
class RuleWidget : public QWidget {
 public:
  explicit RuleWidget(QColor color) : color_(color) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
  }

 private:
  QColor color_;
};
}  // namespace

// The ends may come in any order, and neither side gets thinner than the line's width. At 15 twips
// per pixel, a one-pixel line from (100, 200) to (1600, 200) becomes 1500 by 15 twips, or 100 by 1
// pixels. As the whole rectangle is filled, this suits level and upright lines.
FormLine::FormLine(Form& parent, QString name, double x1, double y1, double x2, double y2,
                   Color color, int widthPixels)
    : Control(parent, std::move(name), new RuleWidget(toQColor(color)),
              {std::min(x1, x2), std::min(y1, y2),
               std::max(std::abs(x2 - x1), widthPixels * Screen::TwipsPerPixelX()),
               std::max(std::abs(y2 - y1), widthPixels * Screen::TwipsPerPixelY())}) {
  applyGeometry();
}

// ---- PictureBox ------------------------------------------------------------

namespace {

// Where the painter writes straight into an image of the picture's own
// format (the window's backing store), a large opaque picture is copied there
// row by row on several cores: drawn by the painter alone, a full-screen
// frozen picture costs about as much as the grab that made it. `areas` are
// the parts to draw, in the painter's coordinates.
void drawOpaqueImage(QPainter& painter, QPoint at, const QImage& image, const QRegion& areas) {
  // 262144 pixels, the area of 512 by 512. It is compared with the bounding box of the parts to
  // draw, not with their exact area.
  constexpr qint64 kCopyInBandsFrom = qint64(1) << 18;  // pixels: below, one band
  QPaintEngine* engine = painter.paintEngine();
  QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  auto* target =
      device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
  const QTransform transform = painter.deviceTransform();
  // The row copy below bypasses the painter's own clip, so the caller has to pass areas that
  // already lie within it.
  const QRegion drawn = areas.intersected(QRect(at, image.size()));
  // Opaque 32-bit pixels are their own premultiplied form.
  const bool sameLayout = target && (target->format() == image.format() ||
                                     (image.format() == QImage::Format_RGB32 &&
                                      target->format() == QImage::Format_ARGB32_Premultiplied));
  // The fast path copies bytes and can neither convert, blend nor scale. A different format, an
  // alpha channel, a pixel ratio other than 1, a transform beyond a shift or a small area
  // therefore goes through the painter. sameLayout is tested first because it also rules out a
  // null target.
  if (!sameLayout || image.hasAlphaChannel() || target->devicePixelRatio() != 1 ||
      image.devicePixelRatio() != 1 || transform.type() > QTransform::TxTranslate ||
      qint64(drawn.boundingRect().width()) * drawn.boundingRect().height() < kCopyInBandsFrom) {
    painter.drawImage(at, image);
    return;
  }
  const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
  const int pixelBytes = image.depth() / 8;
  // Fetched once, before the bands start: bits() may detach the image's data, which must not
  // happen from several threads at a time.
  uchar* const targetBits = target->bits();
  const qsizetype targetStride = target->bytesPerLine();
  // The toolkit's own clip keeps out the children that are not repainted now.
  QRegion into = drawn.translated(offset).intersected(target->rect());
  if (!engine->systemClip().isEmpty()) into &= engine->systemClip();
  for (const QRect& rows : into) {
    // The way back from a target pixel to the source: with the picture at (2, 2) and an offset of
    // (10, 20), target pixel (12, 22) is source pixel (0, 0).
    const QPoint from = rows.topLeft() - offset - at;
    // QRect's bottom is the last row itself, while the bands take an end one past it, hence the +
    // 1. The rectangles of a region do not overlap, so no target row segment is written for two of
    // them.
    bands::RunRowsInParallel(rows.top(), rows.bottom() + 1, rows.width(), [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        std::memcpy(
            targetBits + y * targetStride + qsizetype(rows.left()) * pixelBytes,
            image.constScanLine(from.y() + y - rows.top()) + qsizetype(from.x()) * pixelBytes,
            size_t(rows.width()) * size_t(pixelBytes));
      }
    });
  }
}

// Whether Space is held down now, as the program's windows saw it.
class SpaceKeyWatch : public QObject {
 public:
  static bool held() { return instance().held_; }
  // Puts the filter in place early; a Space pressed before the watch exists would go unnoticed.
  static void start() { instance(); }

 private:
  // Made on first use, which has to come after the application object exists, and handed to that
  // object as its parent.
  static SpaceKeyWatch& instance() {
    static auto* watch = [] {
      auto* made = new SpaceKeyWatch;
      made->setParent(qApp);
      qApp->installEventFilter(made);
      return made;
    }();
    return *watch;
  }
  // Only watches: the event goes on to its receiver. One key press may pass here several times on
  // its way through the widgets, which does no harm as it sets the same value again.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Some systems report a held key as repeated pairs of release and press; skipping the
      // repeats keeps the state steady.
      if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) held_ = type == QEvent::KeyPress;
    } else if (type == QEvent::ApplicationDeactivate) {
      held_ = false;  // its release goes to another program
    }
    return QObject::eventFilter(watched, event);
  }
  bool held_ = false;
};

// Rounds to the nearest pixel but never below one: 3 pixels at zoom 0.1 would round to 0 and give
// 1.
QSize zoomed(QSize size, double zoom) {
  return QSize(std::max(1, int(std::lround(size.width() * zoom))),
               std::max(1, int(std::lround(size.height() * zoom))));
}

}  // namespace

// The widget behind a PictureBox. Its sources have a fixed precedence: a sketch hides the painted
// image, which in turn hides the plain picture; the overlay and then the lines are drawn above
// whichever is shown. Handlers and lines speak in the picture's pixels, counted from inside the
// border.
class PictureSurface : public QWidget {
 public:
  PictureSurface(PictureBox& box, const PictureBox::Design& design) : box_(box), design_(design) {
    // The toolkit no longer clears the widget before a paint event, so paintEvent must cover the
    // exposed area itself, with border, image or background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Lets MouseMove run while no button is held.
    setMouseTracking(true);
    SpaceKeyWatch::start();
  }

  int border() const { return design_.border ? kBoxBorder : 0; }

  // Controls inside a bordered box sit on its interior, which clips them: a
  // scrolled canvas never paints over the border. The interior passes its
  // mouse events on to the box.
  QWidget* childArea() {
    if (!border()) return this;
    if (!childArea_) {
      childArea_ = new QWidget(this);
      childArea_->setMouseTracking(true);
      childArea_->setGeometry(QRect(QPoint(border(), border()), interior()));
      // A child added to a parent that is already on screen stays hidden until it is shown
      // explicitly.
      childArea_->show();
    }
    return childArea_;
  }
  // A box 104 pixels wide with the 2-pixel border has 100 inside; one narrower than its borders
  // has 0, not a negative size.
  QSize interior() const {
    return QSize(std::max(0, width() - 2 * border()), std::max(0, height() - 2 * border()));
  }
  // The interior in the picture's pixels: at a zoom, the picture's size.
  QSize content() const {
    if (zoom == 1) return interior();
    if (picture.data()) return QSize(picture.Width(), picture.Height());
    // Without a picture the interior is divided by the zoom and cut to whole pixels: 101 at zoom 2
    // gives 50.
    return QSize(int(interior().width() / zoom), int(interior().height() / zoom));
  }
  QColor background() const { return toQColor(design_.backColor); }

  // The persistent image, materialised on the first paint operation.
  QImage& canvas() {
    // An image that no longer matches content() is started afresh from background and picture,
    // dropping what was painted. An ordinary resize does not get here with a mismatch, as
    // resizeEvent has already carried the painting over.
    if (painted_.isNull() || painted_.size() != content()) painted_ = composed();
    return painted_;
  }

  // The result is opaque whatever the picture is: its transparent parts show the background
  // colour, and what reaches beyond content() is cut off.
  QImage composed() const {
    QImage image(content(), QImage::Format_RGB32);
    image.fill(background());
    if (picture.data()) {
      QPainter painter(&image);
      painter.drawImage(0, 0, picture.data()->image);
    }
    return image;
  }

  // Gives the picture with whatever was painted on it. A sketch on show, the overlay and the lines
  // are not included.
  Picture image() const {
    if (painted_.isNull()) {
      // Unpainted and exactly covered by an opaque picture: the picture is the
      // image. Where a picture is transparent the image holds the background.
      if (picture.data() && QSize(picture.Width(), picture.Height()) == content() &&
          !picture.data()->image.hasAlphaChannel())
        return picture;
      return makePicture(composed());
    }
    return makePicture(painted_);
  }

  // Drops the painting but not the picture, which shows again unless a sketch covers it.
  void clearPainted() {
    painted_ = QImage();
    update();
  }

  void repaintLine(const Line& line) {
    // The ends may lie in any order, so the rectangle is normalized first; the margin of 2 leaves
    // room for the pen and for rounding.
    const QRectF r =
        QRectF(onScreen(QPointF(line.X1(), line.Y1())), onScreen(QPointF(line.X2(), line.Y2())))
            .normalized()
            .adjusted(-2, -2, 2, 2);
    update(r.toAlignedRect());
  }
  // An area in the picture's pixels, as the widget shows it.
  void repaintContent(const QRect& area) {
    if (zoom == 1) return update(area.translated(border(), border()));
    // Scaled edges fall between pixels, so the area is rounded outwards and widened by one. At
    // zoom 1.5 with a border of 2, picture pixels 10 to 14 cover 17 to 24.5 on the widget, and 16
    // to 26 is repainted.
    update(QRectF(onScreen(QPointF(area.topLeft())), QSizeF(area.size()) * zoom)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
  }
  QPointF onScreen(QPointF content) const { return content * zoom + QPointF(border(), border()); }
  // The exact inverse of onScreen. It divides by the zoom, which SetZoom keeps above zero.
  QPointF inContent(QPointF onWidget) const {
    return (onWidget - QPointF(border(), border())) / zoom;
  }

  Picture picture;
  double zoom = 1;
  // Borrowed, and read at every paint: the sketch has to stay alive until ShowSketch or SetPicture
  // replaces it.
  const Sketch* sketch = nullptr;
  // Borrowed as well; a Line enters itself when made and takes itself out when destroyed.
  std::vector<const Line*> lines;
  PictureBox::Overlay overlay;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const int b = border();
    // The border has to be drawn before the clip is set below, which shuts it out. Dark edges at
    // the top and left and light ones at the bottom and right make the box look sunken.
    if (b) {
      painter.setPen(palette().color(QPalette::Dark));
      painter.drawLine(0, 0, width() - 1, 0);
      painter.drawLine(0, 0, 0, height() - 1);
      painter.setPen(palette().color(QPalette::Shadow));
      painter.drawLine(1, 1, width() - 2, 1);
      painter.drawLine(1, 1, 1, height() - 2);
      painter.setPen(palette().color(QPalette::Light));
      painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
      painter.drawLine(0, height() - 1, width() - 1, height() - 1);
      painter.setPen(palette().color(QPalette::Midlight));
      painter.drawLine(width() - 2, 1, width() - 2, height() - 2);
      painter.drawLine(1, height() - 2, width() - 2, height() - 2);
    }
    // From here on nothing can touch the border, neither an image larger than the box nor an
    // overlay drawing beyond its area.
    painter.setClipRect(QRect(QPoint(b, b), interior()).intersected(event->rect()));
    const QImage* shown = sketch               ? &sketch->data().pixels
                          : !painted_.isNull() ? &painted_
                          : picture.data()     ? &picture.data()->image
                                               : nullptr;
    if (zoom != 1) return paintZoomed(painter, shown, event->rect());
    // The background goes only where no opaque image covers it: on a
    // full-screen picture a whole fill would cost as much as the image.
    QRegion uncovered(rect());
    if (shown && !shown->hasAlphaChannel()) uncovered -= QRect(QPoint(b, b), shown->size());
    for (const QRect& area : uncovered) painter.fillRect(area, background());
    if (shown) {
      // Passes the exposed region rather than its bounding rectangle, so that two small distant
      // parts do not cause a copy of everything between them.
      drawOpaqueImage(painter, QPoint(b, b), *shown,
                      event->region().intersected(QRect(QPoint(b, b), interior())));
    }
    if (overlay) {
      painter.save();
      // The overlay counts from the interior's corner, so the painter is shifted by the border and
      // the exposed area shifted back by as much.
      painter.translate(b, b);
      overlay(painter, event->rect().translated(-b, -b));
      painter.restore();
    }
    paintLines(painter);
  }

  // Only the picture's pixels the area shows are scaled; enlarged, each
  // stays a sharp square.
  void paintZoomed(QPainter& painter, const QImage* shown, const QRect& area) {
    const int b = border();
    // The exposed area in whole picture pixels, rounded outwards: at zoom 4 without a border,
    // widget columns 6 to 10 span 1.5 to 2.75 and need picture columns 1 and 2.
    const QRect needed =
        QRectF(inContent(QPointF(area.topLeft())), QSizeF(area.size()) / zoom).toAlignedRect();
    QRegion uncovered(area);
    if (shown && !shown->hasAlphaChannel())
      uncovered -= QRectF(QPointF(b, b), QSizeF(shown->size()) * zoom).toRect();
    for (const QRect& part : uncovered) painter.fillRect(part, background());
    if (shown) {
      const QRect from = needed.intersected(shown->rect());
      // Worked out from whole picture pixels, not from the exposed area, so that a partial repaint
      // lands exactly where a full one would. In the example above the target is 4 to 12, and the
      // clip cuts it back.
      const QRectF to(onScreen(QPointF(from.topLeft())), QSizeF(from.size()) * zoom);
      // Smoothing is for shrinking, where several picture pixels share one on the screen.
      painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom < 1);
      if (!from.isEmpty()) painter.drawImage(to, *shown, from);
    }
    if (overlay) {
      painter.save();
      painter.translate(b, b);
      // With the scale in the painter, the overlay draws in picture pixels and need not know the
      // zoom.
      painter.scale(zoom, zoom);
      overlay(painter, needed);
      painter.restore();
    }
    paintLines(painter);
  }

  // The lines stay one pixel wide at any zoom.
  void paintLines(QPainter& painter) const {
    // Dots in the window text colour on a line of the opposite lightness, so
    // the band shows on dark content as on light.
    const QColor dots = palette().color(QPalette::WindowText);
    // Black text has lightness 0 and gets white gaps; light text on a dark theme gets black ones.
    const QColor gaps = dots.lightness() < 128 ? Qt::white : Qt::black;
    // The solid line goes first and the dots on top of it. The other way round the solid line
    // would cover the dots.
    for (const QPen& pen : {QPen(gaps, 1, Qt::SolidLine), QPen(dots, 1, Qt::DotLine)}) {
      painter.setPen(pen);
      for (const Line* line : lines)
        if (line->Visible())
          painter.drawLine(onScreen(QPointF(line->X1(), line->Y1())),
                           onScreen(QPointF(line->X2(), line->Y2())));
    }
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (childArea_) childArea_->setGeometry(QRect(QPoint(border(), border()), interior()));
    // An image that was never painted needs nothing here, since it is composed when asked for. At
    // a zoom with a picture, content() does not depend on the box's size, and the image stays as
    // it is.
    if (!painted_.isNull() && painted_.size() != content()) {
      // Growing keeps what was painted, the new area in the background colour.
      QImage grown(content(), QImage::Format_RGB32);
      grown.fill(background());
      QPainter painter(&grown);
      painter.drawImage(0, 0, painted_);
      // An image with an active painter is copied in full when assigned; once the painter has
      // ended, the data is simply shared.
      painter.end();
      painted_ = grown;
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    // Panning takes the press before the handlers see it, and the matching moves and release are
    // kept from them as well.
    if (startsPan(*event)) return;
    fire(box_.MouseDown, mouseButtonsOf(event->button()), event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (panning_) return pan(*event);
    // A move reports all the buttons held, while press and release report the one that changed.
    fire(box_.MouseMove, mouseButtonsOf(event->buttons()), event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (panning_) {
      // Other buttons released during a pan are swallowed; only the one that started it ends it.
      if (event->button() == panButton_) endPan();
      return;
    }
    fire(box_.MouseUp, mouseButtonsOf(event->button()), event);
  }
  void wheelEvent(QWheelEvent* event) override {
    // Without a handler the event is left to the parent, which may scroll instead.
    if (!box_.Wheel) return event->ignore();
    const QPointF p = inContent(event->position());
    const QPoint turn = event->angleDelta();
    const int shift = shiftOf(event->modifiers());
    dispatch([&] {
      // The signs are turned round: a notch away from the user, usually +120 in Qt, arrives as
      // -120, so positive values mean down and right.
      box_.Wheel(-turn.x(), -turn.y(), shift, static_cast<float>(p.x()), static_cast<float>(p.y()));
    });
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // The second press of a double-click is a press as well.
    fire(box_.MouseDown, mouseButtonsOf(event->button()), event);
    if (box_.DblClick) dispatch(box_.DblClick);
  }

 private:
  bool startsPan(const QMouseEvent& event) {
    // A pan starts with the middle button, or with the left one while Space is held, and only if
    // the box has a Pan handler. Otherwise the press is an ordinary MouseDown.
    const bool panButton = event.button() == Qt::MiddleButton ||
                           (event.button() == Qt::LeftButton && SpaceKeyWatch::held());
    if (!box_.Pan || !panButton || panning_) return false;
    panning_ = true;
    panButton_ = event.button();
    panFrom_ = event.globalPosition().toPoint();
    setCursor(Qt::ClosedHandCursor);
    return true;
  }
  // Global positions: the box itself moves as the view pans.
  void pan(const QMouseEvent& event) {
    const QPoint to = event.globalPosition().toPoint(), moved = to - panFrom_;
    // Stored before the handler runs, so the next move counts from here. Pan receives steps, not
    // totals: going from 100 to 103 to 107 reports 3 and then 4.
    panFrom_ = to;
    if (!moved.isNull() && box_.Pan) dispatch([&] { box_.Pan(moved.x(), moved.y()); });
  }
  void endPan() {
    panning_ = false;
    // Sets the box's own pointer again, which replaces the closed hand.
    box_.SetMousePointer(box_.MousePointer());
  }

  void fire(const MouseHandler& handler, int button, QMouseEvent* event) {
    if (!handler) return;
    // The position is in the picture's pixels and keeps its fraction at a zoom. It may lie outside
    // the picture, even below zero, when the mouse is over the border or dragged out of the box.
    const QPointF p = inContent(event->position());
    const int shift = shiftOf(event->modifiers());
    dispatch([&] { handler(button, shift, static_cast<float>(p.x()), static_cast<float>(p.y())); });
  }

  PictureBox& box_;
  PictureBox::Design design_;
  // Null until the first paint operation and again after Cls; paintEvent and image() take null to
  // mean that the plain picture counts.
  QImage painted_;
  QWidget* childArea_ = nullptr;
  bool panning_ = false;
  Qt::MouseButton panButton_ = Qt::NoButton;
  QPoint panFrom_;
};

struct PictureBox::Impl {
  // The same object as the control's widget(). Control's destructor deletes it, after this Impl
  // has gone.
  PictureSurface* surface;
  Design design;
  int pointer = kPointerDefault;
  // Where the keys last put the pointer, and where the desktop's pointer was
  // then: while it stays there, the keys' position counts.
  QPoint keyed;
  QPoint desktopPointerWhenKeyed{-1, -1};
};

ControlParent::ControlParent(PictureBox& box)
    : widget(box.impl().surface->childArea()), twips(false) {}

PictureBox::PictureBox(ControlParent parent, QString name, Bounds bounds, Design design)
    : Control(parent, std::move(name), new PictureSurface(*this, design), bounds),
      impl_(std::make_unique<Impl>(
          Impl{static_cast<PictureSurface*>(widget()), design, kPointerDefault, {}, {-1, -1}})) {
  applyGeometry();
  SetVisible(design.visible);
}

PictureBox::~PictureBox() = default;

Picture PictureBox::GetPicture() const { return impl_->surface->picture; }

void PictureBox::SetPicture(const Picture& picture) {
  impl_->surface->picture = picture;
  // A new picture ends the showing of a sketch, which would otherwise cover it.
  impl_->surface->sketch = nullptr;
  // An empty picture leaves the box at its present size instead of shrinking it to nothing.
  if (impl_->design.autoSize && picture.Handle() != 0) fitToPicture();
  impl_->surface->update();
}

void PictureBox::fitToPicture() {
  const Picture& picture = impl_->surface->picture;
  const QSize shown = impl_->surface->zoom == 1
                          ? QSize(picture.Width(), picture.Height())
                          : zoomed(QSize(picture.Width(), picture.Height()), impl_->surface->zoom);
  const int b = impl_->surface->border();
  // The box keeps its corner and takes the zoomed picture plus both borders, in its parent's unit.
  // A 100 by 50 picture at zoom 2 with a border of 2 and 15 twips per pixel gives 204 * 15 = 3060
  // by 104 * 15 = 1560.
  const double fx = unit(), fy = unit() == 1.0 ? 1.0 : Screen::TwipsPerPixelY();
  Move(Left(), Top(), (shown.width() + 2 * b) * fx, (shown.height() + 2 * b) * fy);
}

double PictureBox::Zoom() const { return impl_->surface->zoom; }

void PictureBox::SetZoom(double zoom) {
  // Written this way round, the test refuses NaN along with zero and negative values.
  if (!(zoom > 0)) raise(err::kInvalidPropertyValue);
  impl_->surface->zoom = zoom;
  if (impl_->design.autoSize && impl_->surface->picture.Handle() != 0) fitToPicture();
  impl_->surface->update();
}

// Null takes the sketch away and brings back the painted image or the picture.
void PictureBox::ShowSketch(const Sketch* sketch) {
  impl_->surface->sketch = sketch;
  impl_->surface->update();
}

// Repaints the changed part alone; the area is in the sketch's pixels and is scaled to the
// widget's.
void PictureBox::SketchChanged(const PixelRect& area) {
  impl_->surface->repaintContent(QRect(area.left, area.top, area.width, area.height));
}

Picture PictureBox::Image() const { return impl_->surface->image(); }

void PictureBox::Cls() { impl_->surface->clearPainted(); }

void PictureBox::PaintPicture(const Picture& picture, double x1, double y1, double w1, double h1,
                              double x2, double y2, double w2, double h2) {
  if (!picture.data()) raise(err::kInvalidPicture);
  const QImage& source = picture.data()->image;
  QRectF from(x2, y2, w2, h2);
  const QRectF to(x1, y1, w1, h1);
  // Only the part of the source area that lies on the picture is copied.
  const QRectF inside = from.intersected(QRectF(source.rect()));
  QImage& canvas = impl_->surface->canvas();
  // The canvas is null while the box has no interior, and a source side of zero would make the
  // scale below a division by zero.
  if (!canvas.isNull() && !inside.isEmpty() && w2 != 0 && h2 != 0) {
    const double sx = w1 / w2, sy = h1 / h2;
    // The target shrinks along with the source area. Taking 100 columns from -10 onto 200 columns
    // at 0 gives a scale of 2: the first 10 do not exist, so columns 0 to 89 land at 20 and fill
    // 180.
    const QRectF target(to.x() + (inside.x() - from.x()) * sx,
                        to.y() + (inside.y() - from.y()) * sy, inside.width() * sx,
                        inside.height() * sy);
    QPainter painter(&canvas);
    // Replaces the canvas pixels instead of blending the picture over what was painted before.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, source, inside);
  }
  impl_->surface->update();
}

int PictureBox::MousePointer() const { return impl_->pointer; }
void PictureBox::SetMousePointer(int pointer) {
  impl_->pointer = pointer;
  // The crosshair is the one shape set here; any other number is remembered but shows the pointer
  // of the parent widget.
  if (pointer == kPointerCrosshair)
    impl_->surface->setCursor(Qt::CrossCursor);
  else
    impl_->surface->unsetCursor();
}
int PictureBox::ScaleWidth() const { return impl_->surface->content().width(); }
int PictureBox::ScaleHeight() const { return impl_->surface->content().height(); }
Color PictureBox::BackColor() const { return impl_->design.backColor; }

QPoint PictureBox::PointerPosition() const {
  const PictureSurface* surface = impl_->surface;
  const QPoint desktop = QCursor::pos();
  // While the desktop's pointer has not moved since the last key step, the position set by the
  // keys wins over the one read from the screen.
  if (desktop == impl_->desktopPointerWhenKeyed) return impl_->keyed;
  return surface->inContent(QPointF(surface->mapFromGlobal(desktop))).toPoint();
}

void PictureBox::MovePointerBy(int dx, int dy) {
  PictureSurface* surface = impl_->surface;
  const QPoint to = PointerPosition() + QPoint(dx, dy);
  QCursor::setPos(surface->screen(),
                  surface->mapToGlobal(surface->onScreen(QPointF(to)).toPoint()));
  // The exact position is kept because the screen cannot always hold it: at zoom 0.5 without a
  // border, pixel 11 maps to 5.5, is set at 6 and would read back as 12.
  impl_->keyed = to;
  // Read back rather than assumed, as the desktop may stop the pointer at a screen edge or not
  // move it at all. PointerPosition compares against this value.
  impl_->desktopPointerWhenKeyed = QCursor::pos();
  // Where the pointer cannot be moved (Wayland) the box still follows the keys.
  if (MouseMove) {
    const int buttons = mouseButtonsOf(QGuiApplication::mouseButtons());
    const int shift = shiftOf(QGuiApplication::keyboardModifiers());
    dispatch([&] { MouseMove(buttons, shift, float(to.x()), float(to.y())); });
  }
}

void PictureBox::setOverlay(Overlay overlay) {
  impl_->surface->overlay = std::move(overlay);
  impl_->surface->update();
}

void PictureBox::repaint(const QRect& area) { impl_->surface->repaintContent(area); }

// ---- Line ------------------------------------------------------------------

Line::Line(PictureBox& parent, QString name) : parent_(parent), name_(std::move(name)) {
  // The surface keeps this object's address, so the line must stay where it is in memory and be
  // destroyed before its box.
  parent_.impl().surface->lines.push_back(this);
}

Line::~Line() {
  auto& lines = parent_.impl().surface->lines;
  lines.erase(std::remove(lines.begin(), lines.end(), this), lines.end());
}

void Line::repaint() const { parent_.impl().surface->repaintLine(*this); }

void Line::SetEnds(double x1, double y1, double x2, double y2) {
  // The repaint works from the current ends, so it is asked for once before the change, to clear
  // the old place, and once after it, to draw the new one.
  if (visible_) repaint();
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  if (visible_) repaint();
}

// Repaints in both cases, since hiding the line has to bring back what lies beneath it.
void Line::SetVisible(bool visible) {
  visible_ = visible;
  repaint();
}

// ---- Timer -----------------------------------------------------------------

struct Timer::Impl {
  QTimer timer;
};

Timer::Timer(Form& parent, int intervalMs, bool enabled) : impl_(std::make_unique<Impl>()) {
  parent.adopt(*this);
  // An interval is kept to the millisecond: the toolkit's default lets a
  // timer fire up to 5 % early or late, 50 ms either way for the splash's
  // second.
  impl_->timer.setTimerType(Qt::PreciseTimer);
  impl_->timer.setInterval(intervalMs);
  QObject::connect(&impl_->timer, &QTimer::timeout, &impl_->timer, [this] {
    if (OnTimer) dispatch(OnTimer);
  });
  if (enabled) impl_->timer.start();
}
Timer::~Timer() = default;
bool Timer::Enabled() const { return impl_->timer.isActive(); }
// Enabling a timer that is already running starts its interval over from zero.
void Timer::SetEnabled(bool enabled) {
  if (enabled)
    impl_->timer.start();
  else
    impl_->timer.stop();
}
int Timer::Interval() const { return impl_->timer.interval(); }

// ---- Toolbar ---------------------------------------------------------------

namespace {
// Our own picture for a button, drawn at the toolbar's picture size.
QIcon ownPicture(const QString& resource, int side) {
  try {
    return QIcon(QPixmap::fromImage(artworkImage(resource, QSize(32, 32), QSize(side, side))));
  } catch (const RuntimeError&) {
    return QIcon();  // a button without a picture still works
  }
}

// Keeps the toolbar at its parent's full width.
class WidthFollower : public QObject {
 public:
  // Made a child of the bar by its caller, so it goes with the bar, and Qt then drops it from the
  // watched widget.
  WidthFollower(QWidget* bar, QObject* parent) : QObject(parent), bar_(bar) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize)
      bar_->resize(static_cast<QWidget*>(watched)->width(), bar_->height());
    // Lets the resize go on to the watched widget.
    return false;
  }

 private:
  QWidget* bar_;
};
}  // namespace

Toolbar::Toolbar(Form& parent, QString name, double heightTwips, std::vector<ToolbarImage> images,
                 std::vector<ToolbarButtonDesign> buttons, double topTwips)
    : Control(parent, std::move(name), new QToolBar, {0, topTwips, 0, heightTwips}) {
  auto* bar = static_cast<QToolBar*>(widget());
  bar->setMovable(false);
  bar->setFloatable(false);
  // The pictures are 32 pixels at 15 twips per pixel and grow with the toolbar.
  const int side = ScaledPixels(32);
  bar->setIconSize(QSize(side, side));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const ToolbarButtonDesign& design = buttons[i];
    // A gap gets an entry here as well, so that numbers follow the design list: with a gap in
    // second place, the next button is number 3.
    buttons_.push_back(std::make_unique<ToolbarButton>(design.key, static_cast<int>(i) + 1));
    if (design.key.isEmpty()) {
      auto* gap = new QWidget;
      gap->setFixedWidth(ScaledPixels(8));
      bar->addWidget(gap);
      // The null keeps actions_ in step with buttons_; actionOf raises an error for it.
      actions_.push_back(nullptr);
      continue;
    }
    QIcon icon;
    // Pictures are numbered from 1. Zero or a number past the list leaves the button without an
    // icon.
    if (design.image >= 1 && design.image <= static_cast<int>(images.size())) {
      const ToolbarImage& image = images[design.image - 1];
      // The picture itself comes first, then the desktop theme's icon, and our own artwork where
      // the theme has none.
      icon = image.picture.data()
                 ? QIcon(QPixmap::fromImage(image.picture.data()->image))
                 : QIcon::fromTheme(image.themeIcon, ownPicture(image.fallback, side));
    }
    QAction* action = bar->addAction(icon, design.key);
    actions_.push_back(action);
    action->setToolTip(design.toolTip);
    action->setObjectName(design.key);
    action->setCheckable(design.checkable);
    const int index = static_cast<int>(i) + 1;
    // A button without a menu reports clicks. One with a menu only opens it, and the chosen item
    // is reported through ButtonMenuClick instead.
    if (design.menu.empty()) {
      QObject::connect(action, &QAction::triggered, bar, [this, index] { Click(index); });
      continue;
    }
    auto* menu = new QMenu(bar);
    for (size_t item = 0; item < design.menu.size(); ++item) {
      QAction* choice = menu->addAction(design.menu[item]);
      QObject::connect(choice, &QAction::triggered, bar,
                       [this, index, item] { ChooseFromMenu(index, static_cast<int>(item) + 1); });
    }
    action->setMenu(menu);
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
      button->setPopupMode(QToolButton::InstantPopup);
  }
  // The filter sits on the form's client area, whose resizes the bar has to follow.
  parent.window().client()->installEventFilter(new WidthFollower(bar, bar));
  applyGeometry();
}

Toolbar::~Toolbar() = default;

// The toolbar takes only its top and height from the bounds; it always starts at the left edge and
// is as wide as its parent at this moment.
void Toolbar::applyGeometry() {
  const QWidget* parent = widget()->parentWidget();
  widget()->setGeometry(0, static_cast<int>(std::lround(Top() / Screen::TwipsPerPixelY())),
                        parent ? parent->width() : 0,
                        static_cast<int>(std::lround(Height() / Screen::TwipsPerPixelY())));
}

ToolbarButton& Toolbar::Buttons(int index) {
  if (index < 1 || index > Count()) raise(err::kIndexOutOfBounds);
  return *buttons_[index - 1];
}
int Toolbar::Count() const { return static_cast<int>(buttons_.size()); }

void Toolbar::Click(int index) {
  ToolbarButton& button = Buttons(index);
  if (ButtonClick) dispatch([&] { ButtonClick(button); });
}

void Toolbar::ChooseFromMenu(int index, int item) {
  ToolbarButton& button = Buttons(index);
  if (ButtonMenuClick) dispatch([&] { ButtonMenuClick(button, item); });
}

// Raises the same error for a gap as for an index outside 1 to Count, so the callers can use the
// result unchecked.
QAction* Toolbar::actionOf(int index) const {
  if (index < 1 || index > Count() || !actions_[index - 1]) raise(err::kIndexOutOfBounds);
  return actions_[index - 1];
}

bool Toolbar::Checked(int index) const { return actionOf(index)->isChecked(); }
// Changing the mark from code does not count as a click: the action sends no triggered signal, so
// ButtonClick stays quiet.
void Toolbar::SetChecked(int index, bool checked) { actionOf(index)->setChecked(checked); }
void Toolbar::SetImage(int index, const Picture& picture) {
  if (!picture.data()) raise(err::kInvalidPicture);
  actionOf(index)->setIcon(QIcon(QPixmap::fromImage(picture.data()->image)));
}
int Toolbar::ImageSide() const { return static_cast<QToolBar*>(widget())->iconSize().height(); }

// ---- Shortcut --------------------------------------------------------------

struct Shortcut::Impl {
  QPointer<QShortcut> shortcut;  // goes with the form's window
};

Shortcut::Shortcut(Form& parent, const QString& key, std::function<void()> handler)
    : impl_(std::make_unique<Impl>(
          Impl{new QShortcut(QKeySequence(key), parent.window().client())})) {
  // The key works wherever the focus is in the form's window, as long as that window is the active
  // one.
  impl_->shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(impl_->shortcut, &QShortcut::activated, impl_->shortcut,
                   [handler = std::move(handler)] { dispatch(handler); });
}

// If the window has already deleted the shortcut, the guarded pointer is null and the delete does
// nothing.
Shortcut::~Shortcut() { delete impl_->shortcut; }

void Shortcut::SetEnabled(bool enabled) { impl_->shortcut->setEnabled(enabled); }

}  // namespace platform
