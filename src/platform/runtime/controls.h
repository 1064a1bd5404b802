#pragma once
// Controls placed on a form (positions in twips) or inside a picture box
// (positions in pixels). Each is a thin wrapper over a toolkit widget that it owns.

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/imaging/picture.h"
#include "platform/imaging/sketch.h"
#include "platform/runtime/form.h"

class QAction;
class QPainter;
class QWidget;

namespace platform {

class PictureBox;

// Where a control sits and in which unit its position is given.
struct ControlParent {
  ControlParent(Form& form);       // NOLINT: twips
  ControlParent(PictureBox& box);  // NOLINT: pixels
  QWidget* widget;
  bool twips;
};

struct Bounds {
  double left, top, width, height;
};

class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  QString Name() const { return name_; }
  double Left() const { return bounds_.left; }
  double Top() const { return bounds_.top; }
  double Width() const { return bounds_.width; }
  double Height() const { return bounds_.height; }
  void SetLeft(double value);
  void SetTop(double value);
  // A negative size raises 380 (invalid property value).
  void SetWidth(double value);
  void SetHeight(double value);
  void Move(double left, double top, double width, double height);
  bool Visible() const;
  void SetVisible(bool visible);
  void SetFocus();
  void Refresh();

  QWidget* widget() const { return widget_; }  // platform-internal
  static Control* fromWidget(const QWidget* widget);

 protected:
  Control(ControlParent parent, QString name, QWidget* widget, Bounds bounds);
  virtual void applyGeometry();
  double unit() const;  // container units per pixel

 private:
  QString name_;
  QWidget* widget_;
  bool twips_;
  Bounds bounds_;
};

struct FontDesign {
  QString family = QStringLiteral("MS Sans Serif");
  double points = 8.25;
  bool bold = false;
};

class Label : public Control {
 public:
  enum class Align { Left, Centre };
  Label(ControlParent parent, QString name, Bounds bounds, const QString& caption = {},
        FontDesign font = {}, Align align = Align::Left);
  QString Caption() const;
  void SetCaption(const QString& caption);
};

class TextBox : public Control {
 public:
  // Multi-line, read-only for the program's notices, with a vertical bar.
  TextBox(ControlParent parent, QString name, Bounds bounds, const QString& text = {});
  QString Text() const;
  void SetText(const QString& text);
};

class CommandButton : public Control {
 public:
  CommandButton(ControlParent parent, QString name, Bounds bounds, const QString& caption);
  void SetDefault(bool isDefault);  // Enter presses it
  void SetCancel(bool isCancel);    // Escape presses it
  void SetToolTip(const QString& text);
  QString Caption() const;
  std::function<void()> Click;
};

// Value, Min, Max, SmallChange and LargeChange in the bar's own unit (twips
// here). Change runs whenever the value changes: set by code, an arrow, the
// track, or the thumb once it is let go; Scroll runs while the thumb is
// dragged, Value then being where the thumb is.
class ScrollBar : public Control {
 public:
  enum class Orientation { Horizontal, Vertical };
  ScrollBar(ControlParent parent, QString name, Bounds bounds, Orientation orientation);
  int Value() const;
  void SetValue(int value);
  int Min() const;
  void SetMin(int value);
  int Max() const;
  void SetMax(int value);
  int SmallChange() const;
  void SetSmallChange(int value);
  int LargeChange() const;
  void SetLargeChange(int value);
  std::function<void()> Change;
  std::function<void()> Scroll;
};

// A straight line inside a picture box, drawn above its picture: dotted in
// the window text colour, the gaps in the opposite lightness, so that it shows
// on any picture. End points in the box's pixel coordinates.
class Line {
 public:
  Line(PictureBox& parent, QString name);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  double X1() const { return x1_; }
  double Y1() const { return y1_; }
  double X2() const { return x2_; }
  double Y2() const { return y2_; }
  void SetEnds(double x1, double y1, double x2, double y2);  // moves and repaints
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  QString Name() const { return name_; }

 private:
  void repaint() const;
  PictureBox& parent_;
  QString name_;
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  bool visible_ = false;
};

// A straight line drawn on a form's client area (twips), such as an etched rule.
class FormLine : public Control {
 public:
  FormLine(Form& parent, QString name, double x1, double y1, double x2, double y2, Color color,
           int widthPixels = 1);
};

// Mouse event arguments: Button 1 left, 2 right, 4 middle (held buttons for a
// move); X and Y in the box's pixel coordinates, with fractions.
using MouseHandler = std::function<void(int button, int shift, float x, float y)>;
// A turn of the wheel: `across` and `down` in eighths of a degree (120 a
// notch), positive towards the right and towards the user; x, y as for the
// mouse.
using WheelHandler = std::function<void(int across, int down, int shift, float x, float y)>;
// A pan drag: how far the pointer moved since the last call, in screen pixels.
using PanHandler = std::function<void(int dx, int dy)>;

inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerCrosshair = 2;

class PictureBox : public Control {
 public:
  struct Design {
    bool border = false;  // single-line 3D border, two pixels wide
    Color backColor = RGB(128, 128, 128);
    bool autoSize = false;
    bool autoRedraw = true;  // keeps a persistent image
    bool visible = true;
  };
  PictureBox(ControlParent parent, QString name, Bounds bounds, Design design);
  ~PictureBox() override;

  Picture GetPicture() const;
  // With auto-size the box takes the picture's size; an empty picture removes
  // the image. A sketch shown ends.
  void SetPicture(const Picture& picture);
  // Shows the sketch's pixels in place of the picture while they are drawn;
  // nullptr ends it. The sketch must be of the picture's size and outlive
  // its showing. SketchChanged repaints what was redrawn.
  void ShowSketch(const Sketch* sketch);
  void SketchChanged(const PixelRect& area);
  // The persistent image: background, picture and painted output at the box's interior size.
  Picture Image() const;
  void Cls();
  // Copies the area (x2, y2, w2, h2) of the picture to (x1, y1, w1, h1) of the box.
  // Parts of the source area outside the picture leave the box as it was.
  void PaintPicture(const Picture& picture, double x1, double y1, double w1, double h1, double x2,
                    double y2, double w2, double h2);
  int MousePointer() const;
  void SetMousePointer(int pointer);
  int ScaleWidth() const;   // interior, pixels
  int ScaleHeight() const;  // interior, pixels
  // Shows the box's content enlarged (or shrunk) by this factor, sharp pixels
  // when enlarged; an auto-sized box takes the zoomed picture's size. Every
  // coordinate of the box (mouse, lines, sketch, image, scale) stays in the
  // picture's own pixels.
  double Zoom() const;
  void SetZoom(double zoom);
  Color BackColor() const;
  // The pointer, in the box's pixel coordinates.
  QPoint PointerPosition() const;
  // Moves the pointer by that many pixels, where the desktop lets a program
  // move it; either way the box then sees a move to the new position.
  void MovePointerBy(int dx, int dy);

  MouseHandler MouseDown, MouseMove, MouseUp;
  std::function<void()> DblClick;
  // Unset, the wheel goes on to the box's container.
  WheelHandler Wheel;
  // Set, a drag with the middle button, or the left one while Space is held,
  // pans instead of reaching the mouse handlers.
  PanHandler Pan;

  struct Impl;
  Impl& impl() const { return *impl_; }  // platform-internal
  // Platform-internal: drawn over the picture and below the lines, in the
  // box's pixel coordinates, for the areas repaint() names.
  using Overlay = std::function<void(QPainter&, const QRect& area)>;
  void setOverlay(Overlay overlay);
  void repaint(const QRect& area);

 private:
  void fitToPicture();
  std::unique_ptr<Impl> impl_;
};

class Timer {
 public:
  Timer(Form& parent, int intervalMs, bool enabled);
  ~Timer();
  bool Enabled() const;
  void SetEnabled(bool enabled);
  int Interval() const;
  std::function<void()> OnTimer;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A toolbar docked along the top of a form's client area at its full width.
struct ToolbarButtonDesign {
  QString key;    // empty: a spacer
  int image = 0;  // 1-based position in the image list
  QString toolTip;
  bool checkable = false;          // stays pressed until clicked again
  std::vector<QString> menu = {};  // a drop-down list of choices instead of a click
};

struct ToolbarImage {
  QString themeIcon;     // name in the desktop's icon theme
  QString fallback;      // resource path of our own picture
  Picture picture = {};  // drawn by the program, in place of both
};

class ToolbarButton {
 public:
  ToolbarButton(QString key, int index) : key_(std::move(key)), index_(index) {}
  QString Key() const { return key_; }
  int Index() const { return index_; }
  int Value() const { return value_; }
  void SetValue(int value) { value_ = value; }  // pressed state; 0 unpressed

 private:
  QString key_;
  int index_;
  int value_ = 0;
};

class Toolbar : public Control {
 public:
  // `topTwips`: where it sits below the form's top edge.
  Toolbar(Form& parent, QString name, double heightTwips, std::vector<ToolbarImage> images,
          std::vector<ToolbarButtonDesign> buttons, double topTwips = 0);
  ~Toolbar() override;
  ToolbarButton& Buttons(int index);  // 1-based
  int Count() const;
  void Click(int index);                     // as when the user clicks the button
  void ChooseFromMenu(int index, int item);  // as when the user picks item (1-based)
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  void SetImage(int index, const Picture& picture);
  int ImageSide() const;  // pixels
  std::function<void(ToolbarButton&)> ButtonClick;
  std::function<void(ToolbarButton&, int item)> ButtonMenuClick;

 private:
  void applyGeometry() override;
  QAction* actionOf(int index) const;
  std::vector<std::unique_ptr<ToolbarButton>> buttons_;
  std::vector<QAction*> actions_;  // nullptr for spacers
};

// A key of a form that runs a handler while enabled, whichever control has
// the focus; "Esc", "Del" and the like.
class Shortcut {
 public:
  Shortcut(Form& parent, const QString& key, std::function<void()> handler);
  ~Shortcut();
  void SetEnabled(bool enabled);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
