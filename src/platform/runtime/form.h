#pragma once
// Top-level windows. Positions and sizes are in twips and describe the outer
// window: the client area plus a fixed nominal frame per border style, so that
// layout arithmetic fills the client area exactly whatever frame the window
// manager draws.

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/imaging/picture.h"

namespace platform {

class Control;
class MenuItem;
class FormWindow;  // platform-internal

using Color = uint32_t;  // 0xRRGGBB
constexpr Color RGB(int r, int g, int b) {
  return static_cast<Color>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}

enum class BorderStyle {
  None,         // no frame, no caption
  FixedSingle,  // thin frame, not resizable
  Sizable,      // resizable frame with caption
  FixedDialog,  // dialog frame with caption, not resizable
};

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

// The frame that outer sizes include, in pixels.
struct FrameMetrics {
  int left, top, right, bottom;
};

// Design-time settings of a window.
struct FormDesign {
  QString caption;
  BorderStyle border = BorderStyle::Sizable;
  bool showCaption = true;  // false: no title bar at all
  bool minMaxButtons = true;
  bool inTaskbar = true;
  bool centred = true;         // placed at the centre of the screen when first shown
  bool stayOnTop = false;      // above every other window and panel
  double clientWidth = 4800;   // twips
  double clientHeight = 3600;  // twips
  bool backColorSet = false;
  Color backColor = RGB(0xE8, 0xE8, 0xE8);
  // The toolkit window outlives the form and serves its next instance, with
  // the picture memory it has: for a full-screen window that is unloaded
  // after every use. Kept windows go once the program idles.
  bool keepWindow = false;
  bool operator==(const FormDesign&) const = default;
};

// The program's dialog windows: fixed dialog border, no minimise or maximise
// button, not listed in the taskbar, centred on the screen.
FormDesign DialogDesign(const QString& caption, double clientWidth, double clientHeight,
                        std::optional<Color> backColor = std::nullopt);
inline constexpr Color kDialogGrey = RGB(0xE8, 0xE8, 0xE8);

// One entry of a menu: "-" as caption makes a separator.
struct MenuItemDesign {
  QString name = {};
  QString caption = {};
  QString shortcut = {};  // "Ctrl+O", "F1", several as "Ctrl+Shift+Z; Ctrl+Y"; empty for none
  std::function<void()> click = {};
  bool checkable = false;
  bool checked = false;
};

class Form {
 public:
  explicit Form(const FormDesign& design);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Runs Form_Load once; later calls do nothing.
  void Load();
  bool IsLoaded() const { return loaded_; }
  // Loads if needed and shows without making it modal; returns once the window
  // is on the screen. A dialog (a captioned window not in the taskbar) is kept
  // in front of the program's main window (the one in the taskbar).
  void Show();
  void Hide();
  // Runs Form_Unload, closes the window and drops this instance: the next use
  // of the form creates a new one from the design.
  void Unload();
  void ZOrder();  // brings the window to the front
  bool Visible() const;
  void SetVisible(bool visible);  // false loads the form without showing it

  double Left() const;
  double Top() const;
  double Width() const;
  double Height() const;
  void SetLeft(double twips);
  void SetTop(double twips);
  // Raise 384 while the window is minimised or maximised.
  void SetWidth(double twips);
  void SetHeight(double twips);
  void Move(double left);
  void Move(double left, double top);
  void Move(double left, double top, double width, double height);
  double ScaleWidth() const;   // client area, twips
  double ScaleHeight() const;  // client area, twips

  WindowState GetWindowState() const;
  void SetWindowState(WindowState state);
  QString Caption() const;
  void SetCaption(const QString& caption);
  Picture Icon() const;
  void SetIcon(const Picture& icon);
  // Background picture, drawn at the client area's top-left at its own size.
  void SetPicture(const Picture& picture);
  Picture GetPicture() const;

  Control* ActiveControl() const;
  FrameMetrics Frame() const;
  const FormDesign& Design() const { return design_; }

  FormWindow& window() const { return *window_; }  // platform-internal
  // Platform-internal: a dropped form hides and its timers stop at once,
  // though the instance lives until the event loop deletes it.
  void retire();
  void adopt(class Timer& timer);

 protected:
  // Builds one menu of the menu bar; returns its items in order.
  std::vector<MenuItem*> AddMenu(const QString& caption, const std::vector<MenuItemDesign>& items);

  virtual void Form_Load() {}
  virtual void Form_Activate() {}
  virtual void Form_GotFocus() {}
  virtual void Form_Resize() {}
  virtual void Form_QueryUnload() {}
  virtual void Form_Unload() {}
  virtual void Form_DblClick() {}
  // A key that no control of the window took (Qt key code, shift state).
  virtual void Form_KeyDown(int /*keyCode*/, int /*shift*/) {}

 private:
  friend class FormWindow;
  friend class FormClient;
  void applyClientGeometry(int x, int y, int w, int h);
  double remembered(int index, double measured) const;
  void placeAtCentre();
  void keepInFrontOf(Form& owner);
  void bringDialogsInFront();
  void hideWindow();
  int menuBarHeight() const;

  std::unique_ptr<FormWindow> window_;
  std::vector<std::unique_ptr<MenuItem>> menuItems_;
  std::vector<class Timer*> timers_;
  bool loaded_ = false;
  bool unloading_ = false;
  bool placed_ = false;
  FormDesign design_;
  Picture icon_;
  // The outer left, top, width and height last set in twips: read back as
  // set while the window still has the pixel size they round to.
  std::optional<double> requested_[4];
  // Where the client area belongs (pixels): set by code, or followed while
  // the window is shown. A hidden window ignores late reports of the window
  // manager and comes back here when shown again.
  std::optional<QRect> clientPlace_;
  void followClientPlace();
};

class MenuItem {
 public:
  QString Name() const { return name_; }
  bool Checked() const;
  void SetChecked(bool checked);
  void Click();  // as when the user chooses the item

  struct Impl;
  explicit MenuItem(std::unique_ptr<Impl> impl, QString name);
  ~MenuItem();

 private:
  std::unique_ptr<Impl> impl_;
  QString name_;
};

}  // namespace platform
