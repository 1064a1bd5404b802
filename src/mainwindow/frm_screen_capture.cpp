/*
 * Builds the main window's menus and toolbar from the installed command table and keeps picture,
 * history and scroll bars in step. InstallCommands has to run before a window is made, because the
 * constructor reads the table. Menu items and toolbar buttons both end in RunCommand, which finds
 * the handler by name and gives it fresh services. A picture that is set, undone or redone reaches
 * the canvas through showPicture, while saved_ and history_ settle what can be brought back.
 * SetupScrollBars derives the bar ranges from canvas and viewport, and calls ArrangeControls again
 * when a bar appears or vanishes.
 */
#include "mainwindow/frm_screen_capture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/conversions.h"
#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/settings.h"

using namespace platform;

namespace {
// Design positions of the viewport (twips); its left and top never change.
constexpr double kViewportLeft = 0;
constexpr double kViewportTop = 660;
constexpr double kToolbarHeight = 600;
constexpr double kBarThickness = 255;
// Long enough for the new picture to be painted first; shorter than a
// user's way to the next capture.
constexpr int kLeaveGrabMemoryAfterMs = 100;

FormDesign mainWindowDesign() {
  FormDesign design;
  design.caption = QStringLiteral("Tessavine Software's Pixorra");
  design.border = BorderStyle::Sizable;
  design.clientWidth = 8055;
  design.clientHeight = 5310;
  return design;
}

PictureBox::Design viewportDesign() {
  return {.border = true, .backColor = RGB(128, 128, 128), .autoSize = false};
}
PictureBox::Design canvasDesign() {
  return {.border = false, .backColor = RGB(128, 128, 128), .autoSize = true};
}
PictureBox::Design scratchDesign() {
  // Where a selection reaches beyond the image, the cut-out keeps the
  // canvas background colour.
  return {.border = false, .backColor = RGB(128, 128, 128), .autoSize = true, .visible = false};
}

// The installed command table.
struct Installed {
  // A view only: the array behind it must outlive every window, since commands are looked up in it
  // at each click.
  std::span<const CommandDesign> table;
};
Installed& installed() {
  static Installed commands;
  return commands;
}

// Runs one layout step; an invalid size (error 380, a window too small for
// the formula) skips just that step.
template <class Step>
void layoutStep(Step&& step) {
  try {
    step();
  } catch (const RuntimeError& e) {
    // Other errors go on to the caller; in ArrangeControls its trap receives them.
    if (e.number != err::kInvalidPropertyValue) throw;
  }
}
}  // namespace

// The toolbar's buttons in position order, a spacer where no command sits,
// and their pictures in the order of the buttons.
struct frmScreenCapture::ToolbarLayout {
  std::vector<ToolbarImage> images;
  std::vector<ToolbarButtonDesign> buttons;
};

// Sorts pointers into the installed table, so the table itself keeps its menu order.
frmScreenCapture::ToolbarLayout frmScreenCapture::toolbarLayout() {
  std::vector<const ToolbarPlace*> places;
  for (const CommandDesign& command : installed().table)
    if (command.toolbar) places.push_back(&*command.toolbar);
  std::ranges::sort(places, {}, &ToolbarPlace::position);
  ToolbarLayout layout;
  for (const ToolbarPlace* place : places) {
    // The next free position is size + 1. With commands at 1, 2 and 4, two buttons exist when 4
    // comes up; 3 < 4 adds one spacer, and the button lands at 4. Two commands sharing a position
    // would push the later ones one place to the right.
    while (static_cast<int>(layout.buttons.size()) + 1 < place->position)
      layout.buttons.emplace_back();
    layout.images.push_back({place->themeIcon, place->fallback});
    // The picture number is 1-based and taken after the push. Spacers have no picture, so the
    // button at position 4 in the example above carries picture 3.
    layout.buttons.push_back(
        {place->key, static_cast<int>(layout.images.size()), place->toolTip, place->checkable});
  }
  return layout;
}

// The layout is made once and handed on, because Toolbar1 takes both its pictures and its buttons
// from it.
frmScreenCapture::frmScreenCapture() : frmScreenCapture(toolbarLayout()) {}

// Picture2 sits inside the viewport and is measured in pixels, hence the division by 15 (2265
// twips give 151 pixels); controls placed on the form itself are measured in twips.
frmScreenCapture::frmScreenCapture(ToolbarLayout toolbar)
    : Form(mainWindowDesign()),
      Toolbar1(*this, "Toolbar1", kToolbarHeight, std::move(toolbar.images),
               std::move(toolbar.buttons)),
      Picture1(*this, "Picture1", {kViewportLeft, kViewportTop, 7635, 4365}, viewportDesign()),
      VScroll1(*this, "VScroll1", {7650, 660, kBarThickness, 4155},
               ScrollBar::Orientation::Vertical),
      HScroll1(*this, "HScroll1", {0, 4800, 7605, kBarThickness},
               ScrollBar::Orientation::Horizontal),
      Picture2(Picture1, "Picture2", {0, 0, 2265 / 15.0, 1995 / 15.0}, canvasDesign()),
      picRectangle(*this, "picRectangle", {5940, 750, 1455, 855}, scratchDesign()),
      Line1(Picture2, "Line1"),
      Line2(Picture2, "Line2"),
      Line3(Picture2, "Line3"),
      Line4(Picture2, "Line4"),
      leaveGrabMemory_(*this, kLeaveGrabMemoryAfterMs, false) {
  buildMenus();
  leaveGrabMemory_.OnTimer = [this] {
    // Switched off first, so the move runs once for each time showPicture arms the timer.
    leaveGrabMemory_.SetEnabled(false);
    platform::MoveOutOfGrabMemory(Picture2.GetPicture());
    history_.MoveOutOfGrabMemory();
  };
  VScroll1.SetVisible(false);
  HScroll1.SetVisible(false);
  Toolbar1.ButtonClick = [this](ToolbarButton& button) { Toolbar1_ButtonClick(button); };
  VScroll1.Change = VScroll1.Scroll = [this] { VScroll1_Change(); };
  HScroll1.Change = HScroll1.Scroll = [this] { HScroll1_Change(); };
  Picture1.Wheel = [this](int a, int d, int s, float x, float y) { Picture1_Wheel(a, d, s, x, y); };
  Picture2.Pan = [this](int dx, int dy) { Picture2_Pan(dx, dy); };
  Picture2.MouseDown = [this](int b, int s, float x, float y) { Picture2_MouseDown(b, s, x, y); };
  Picture2.MouseMove = [this](int b, int s, float x, float y) { Picture2_MouseMove(b, s, x, y); };
  Picture2.MouseUp = [this](int b, int s, float x, float y) { Picture2_MouseUp(b, s, x, y); };
  resumeNext([this] { SetIcon(App::Icon()); });
}

frmScreenCapture::~frmScreenCapture() = default;

platform::ScreenSource& frmScreenCapture::Source() const {
  if (!screenSource_)
    platform::raise(platform::err::kInvalidProcedureCall,
                    QStringLiteral("The main window was given no screen source"));
  return *screenSource_;
}

void frmScreenCapture::Form_Load() {
  if (!mnuUpdate) return;  // a window without the update command
  // With nothing stored the check counts as switched on.
  const QString stored = GetSetting("Pixorra", "Settings", "AutoUpdate", "1");
  try {
    mnuUpdate->SetChecked(CBool(stored));
  } catch (const RuntimeError&) {
    // A stored text that is no number reads as absent: the start-up step has
    // already reported it, and one bad value gets one report.
    mnuUpdate->SetChecked(true);
  }
}

void frmScreenCapture::Form_Activate() {
  trap(kLocFormActivate, [this] { SetupScrollBars(); });
}

void frmScreenCapture::Form_Resize() {
  // Sizes are refused while minimised or maximised; every step is tried.
  resumeNext([this] {
    // A width under 3000 twips jumps to 4000, while 3000 itself stays; a height under 2000 is
    // raised just to 2000. This comes before the layout, which computes from the final size.
    if (Width() < 3000) SetWidth(4000);
  });
  resumeNext([this] {
    if (Height() < 2000) SetHeight(2000);
  });
  resumeNext([this] { ArrangeControls(); });
  resumeNext([this] { SetupScrollBars(); });
}

void frmScreenCapture::Form_QueryUnload() {
  trap(kLocFormQueryUnload, [this] { Unload(); });
}

// One menu per caption, in the order the table first names them.
void frmScreenCapture::buildMenus() {
  // A vector rather than a map, because the menu bar has to keep the order of first appearance.
  std::vector<std::pair<QString, std::vector<MenuItemDesign>>> menus;
  for (const CommandDesign& command : installed().table) {
    const QString menu = QString::fromUtf8(command.menu);
    auto it = std::ranges::find(menus, menu, &decltype(menus)::value_type::first);
    if (it == menus.end()) it = menus.insert(menus.end(), {menu, {}});
    MenuItemDesign item{command.name, command.caption, command.shortcut};
    // The item remembers the name, not the handler, so a click goes through the same lookup as the
    // toolbar. A separator has no handler and gets no click.
    if (command.handler)
      item.click = [this, name = QString::fromUtf8(command.name)] { RunCommand(name); };
    // A checkable item starts checked; for mnuUpdate, Form_Load then puts the stored setting in
    // place.
    item.checkable = item.checked = command.checkable;
    it->second.push_back(std::move(item));
  }
  for (const auto& [caption, items] : menus) {
    for (MenuItem* made : AddMenu(caption, items))
      if (made->Name() == QLatin1String("mnuUpdate")) mnuUpdate = made;
  }
}

void frmScreenCapture::InstallCommands(std::span<const CommandDesign> table) {
  // Windows already made keep their menus and toolbar, but their clicks are looked up in the new
  // table.
  installed() = {table};
}

// Entries without a handler are passed over, so a separator's name is never found. Names are
// compared as Latin-1 but arrive converted from UTF-8, so they must stay plain ASCII to match.
const CommandDesign* frmScreenCapture::commandNamed(QStringView name) const {
  for (const CommandDesign& command : installed().table)
    if (command.handler && name == QLatin1String(command.name)) return &command;
  return nullptr;
}

// Put together for each run, so a screen source lent after the window was made is seen; until then
// the pointer is null.
CommandServices frmScreenCapture::Services() { return {*this, CD1, screenSource_}; }

void frmScreenCapture::RunCommand(QStringView name) {
  if (const CommandDesign* command = commandNamed(name)) {
    CommandServices services = Services();
    command->handler(services);
  }
}

// Each command traps and reports its own errors; the dispatch drops anything
// else, and a key no command has does nothing.
void frmScreenCapture::Toolbar1_ButtonClick(ToolbarButton& button) {
  resumeNext([&] {
    const QString key = button.Key();
    for (const CommandDesign& command : installed().table) {
      if (command.toolbar && key == QLatin1String(command.toolbar->key)) {
        RunCommand(QString::fromUtf8(command.name));
        return;
      }
    }
  });
}

// ---- The current picture and its history -----------------------------------

void frmScreenCapture::SetCurrentPicture(const Picture& picture, PictureChange change) {
  // Must come first: it reads the old picture from the canvas and the old saved_, and the next two
  // lines overwrite both.
  recordReplaced(change);
  saved_ = false;
  showPicture(picture);
}

void frmScreenCapture::ReleasePictureBeforeReplace() {
  // The step is taken here, while the picture is still on the canvas. The SetCurrentPicture that
  // follows then finds an empty canvas and records no second step.
  recordReplaced(PictureChange::Replace);
  Picture2.SetPicture(LoadPicture());
}

void frmScreenCapture::recordReplaced(PictureChange change) {
  const Picture before = Picture2.GetPicture();
  if (before.Handle() == 0) return;
  // An edit of a saved picture is still recorded; only replacing a saved picture clears the
  // history, redo steps included.
  if (change == PictureChange::Edit || !saved_)
    history_.Record(before);
  else
    history_.Clear();  // the saved picture needs no way back
}

void frmScreenCapture::Undo() {
  // An empty history would return an empty picture and blank the canvas.
  if (!history_.CanUndo()) return;
  // Set even when the step leads back to the picture that was saved, so a later capture records it
  // instead of clearing the history.
  saved_ = false;
  showPicture(history_.Undo(Picture2.GetPicture()));
}

void frmScreenCapture::Redo() {
  if (!history_.CanRedo()) return;
  saved_ = false;
  showPicture(history_.Redo(Picture2.GetPicture()));
}

// The canvas starts afresh at the view's top-left; each step that fails is
// skipped.
void frmScreenCapture::showPicture(const Picture& picture) {
  resumeNext([this] { Picture2.SetPicture(LoadPicture()); });
  resumeNext([this] { Picture2.Cls(); });
  resumeNext([&] { Picture2.SetPicture(picture); });
  // Arms the one-shot timer that moves this picture and the history out of the grab memory.
  leaveGrabMemory_.SetEnabled(true);
}

// ---- Image view and scrolling ----------------------------------------------

void frmScreenCapture::ArrangeControls() {
  trap(kLocArrangeControls, [this] {
    const float W = static_cast<float>(Width()), H = static_cast<float>(Height());
    const float T = static_cast<float>(Toolbar1.Height());
    const float vl = static_cast<float>(Picture1.Left()), vt = static_cast<float>(Picture1.Top());
    layoutStep([&] {
      // A visible bar costs its own width and a wider margin. For W = 8000 and vl = 0 the viewport
      // gets 7880 twips without the bar, and 8000 - 255 - 150 = 7595 with it.
      const float vw =
          VScroll1.Visible() ? W - static_cast<float>(VScroll1.Width()) - 150 - vl : W - 120 - vl;
      Picture1.SetWidth(vw);
    });
    layoutStep([&] {
      const float vh = HScroll1.Visible() ? H - vt - T - static_cast<float>(HScroll1.Height()) - 105
                                          : H - vt - T - 90;
      Picture1.SetHeight(vh);
    });
    // Read back rather than reused, because a refused size leaves the old one and the bars must
    // line up with the real viewport.
    const double vw = Picture1.Width(), vh = Picture1.Height();
    layoutStep([&] { VScroll1.SetLeft(vl + vw); });
    layoutStep([&] { VScroll1.SetHeight(vh); });
    layoutStep([&] { VScroll1.SetTop(vt); });
    layoutStep([&] { VScroll1.SetValue(0); });
    layoutStep([&] { HScroll1.SetTop(vt + vh); });
    layoutStep([&] { HScroll1.SetWidth(vw); });
    layoutStep([&] { HScroll1.SetValue(0); });
    layoutStep([&] { HScroll1.SetLeft(vl); });
    layoutStep([&] { Picture2.SetLeft(0); });
    layoutStep([&] { Picture2.SetTop(0); });
  });
}

namespace {
// Fits one bar to the canvas extent (pixels) against the viewport extent
// (twips); returns true when the bar's visibility changed.
bool fitBar(ScrollBar& bar, double canvasPixels, double twipsPerPixel, double viewportTwips) {
  // The value goes to 0 before the range changes, so it cannot lie outside the new one. An
  // 800-pixel canvas at 15 twips per pixel in a 7600-twip viewport gives a maximum of 12000 - 7600
  // = 4400, a small change of 221 and a large one of 881. The + 1 keeps both steps above zero when
  // the maximum is 0.
  bool changed = false;
  resumeNext([&] { bar.SetValue(0); });
  resumeNext([&] { bar.SetMin(0); });
  resumeNext([&] {
    const double overhang = canvasPixels * twipsPerPixel - viewportTwips;
    bar.SetMax(canvasPixels * twipsPerPixel < viewportTwips ? 0 : CLng(overhang));
  });
  resumeNext([&] { bar.SetSmallChange(CLng(bar.Max() / 20.0 + 1)); });
  resumeNext([&] { bar.SetLargeChange(CLng(bar.Max() / 5.0 + 1)); });
  resumeNext([&] {
    if (bar.Visible() != (bar.Max() > 0)) {
      changed = true;
      bar.SetVisible(bar.Max() > 0);
    }
  });
  resumeNext([&] { bar.Refresh(); });
  return changed;
}
}  // namespace

void frmScreenCapture::SetupScrollBars() {
  bool visibilityChanged = false;
  visibilityChanged |=
      fitBar(VScroll1, Picture2.Height(), Screen::TwipsPerPixelY(), Picture1.Height());
  visibilityChanged |=
      fitBar(HScroll1, Picture2.Width(), Screen::TwipsPerPixelX(), Picture1.Width());
  if (Picture1.Visible()) {
    // Remembered before the viewport takes the focus, so that it can be given back.
    Control* previous = ActiveControl();
    resumeNext([&] { Picture1.SetFocus(); });
    resumeNext([&] {
      // Raised only to leave this step: resumeNext drops the error and the focus stays on the
      // viewport, as it does when a scroll bar had it.
      if (!previous) raise(err::kObjectVariableNotSet);
      if (previous->Name() != QLatin1String("HScroll1") &&
          previous->Name() != QLatin1String("VScroll1"))
        previous->SetFocus();
    });
  }
  // A bar that came or went changes the room left for the viewport.
  if (visibilityChanged) resumeNext([this] { ArrangeControls(); });
}

void frmScreenCapture::VScroll1_Change() {
  trap(kLocVScrollChange, [this] {
    // The bar counts twips, the canvas moves in pixels, and scrolling down makes its top negative.
    // With an 800-pixel canvas, a 7600-twip viewport and 15 twips per pixel, a value of 1500 gives
    // -104, and the maximum of 4400 gives about -297.3, which leaves 4 pixels below the picture.
    // Zero is tested first because it is also the maximum when everything fits.
    const int v = VScroll1.Value();
    const double ch = Picture2.Height(), vh = Picture1.Height(), fy = Screen::TwipsPerPixelY();
    if (v == 0)
      Picture2.SetTop(0);
    else if (v == VScroll1.Max())
      Picture2.SetTop(-(ch - vh / fy + 4));
    else if (ch * fy > vh)
      Picture2.SetTop(-(v / fy + 4));
  });
}

void frmScreenCapture::HScroll1_Change() {
  trap(kLocHScrollChange, [this] {
    // As for the vertical bar, but the right end leaves 5 pixels instead of 4.
    const int h = HScroll1.Value();
    const double cw = Picture2.Width(), vw = Picture1.Width(), fx = Screen::TwipsPerPixelX();
    if (h == 0)
      Picture2.SetLeft(0);
    else if (h == HScroll1.Max())
      Picture2.SetLeft(-(cw - vw / fx + 5));
    else if (cw * fx > vw)
      Picture2.SetLeft(-(h / fx + 4));
  });
}
