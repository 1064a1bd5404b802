#include "mainwindow/frm_screen_capture.h"

#include <array>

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

// Toolbar pictures: the desktop's icon theme first, our own pictures otherwise.
std::vector<ToolbarImage> toolbarImages() {
  return {{"document-save", ":/toolbar/save.png"},
          {"document-open", ":/toolbar/open.png"},
          {"application-exit", ":/toolbar/exit.png"},
          {"select-rectangular", ":/toolbar/capture-area.png"},
          {"view-fullscreen", ":/toolbar/capture-full.png"},
          {"document-print", ":/toolbar/print.png"},
          {"edit-copy", ":/toolbar/copy.png"},
          {"transform-crop", ":/toolbar/crop.png"},
          {"help-contents", ":/toolbar/help.png"},
          {"help-about", ":/toolbar/about.png"},
          {"draw-freehand", ":/toolbar/annotate.png"}};
}

std::vector<ToolbarButtonDesign> toolbarButtons() {
  return {{"SaveIt", 1, "Save This Screen Shot"},
          {"Open", 2, "Open a new Image."},
          {"Exit", 3, "Exit Pixorra"},
          {},
          {"Capture1", 4, "Capture Rectangular Area"},
          {"Capture2", 5, "Capture Full Screen"},
          {},
          {"Print", 6, "Print Image"},
          {"Copy", 7, "Copy Image to Clipboard"},
          {"Crop", 8, "Select area to crop"},
          {},
          {"Help", 9, "Help Using Pixorra"},
          {"About", 10, "About Pixorra"},
          {},
          {"Annotate", 11, "Annotate the picture", true}};
}

// Runs one layout step; an invalid size (error 380, a window too small for
// the formula) skips just that step.
template <class Step>
void layoutStep(Step&& step) {
  try {
    step();
  } catch (const RuntimeError& e) {
    if (e.number != err::kInvalidPropertyValue) throw;
  }
}
}  // namespace

frmScreenCapture::frmScreenCapture()
    : Form(mainWindowDesign()),
      Toolbar1(*this, "Toolbar1", kToolbarHeight, toolbarImages(), toolbarButtons()),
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
      Line4(Picture2, "Line4") {
  struct MenuCommand {
    const char* name;
    const char* caption;
    const char* shortcut;
    Command command;
  };
  const auto item = [this](const MenuCommand& c) {
    return MenuItemDesign{c.name, c.caption, c.shortcut,
                          [this, command = c.command] { RunCommand(command); }};
  };
  AddMenu("&File", {item({"mnuOpen", "&Open", "Ctrl+O", Command::Open}),
                    item({"mnuSave", "Save &As", "Ctrl+A", Command::Save}),
                    {"mnBB", "-"},
                    item({"mnuPrint", "&Print", "Ctrl+P", Command::Print}),
                    {"mnuAA", "-"},
                    item({"mnuExit", "E&xit", "Ctrl+X", Command::Exit})});
  AddMenu("&Edit", {item({"mnuCrop", "Select Crop &Area", "Ctrl+D", Command::Crop}),
                    item({"mnuCopy", "&Copy Image to Clipboard", "Ctrl+C", Command::Copy}),
                    item({"mnuAnnotate", "&Annotate", "Ctrl+E", Command::Annotate})});
  AddMenu("&Capture",
          {item({"mnuRectangle", "Capture &Specific Area", "Ctrl+R", Command::Rectangle}),
           item({"mnuFullScreen", "Capture Full &Screen", "Ctrl+S", Command::FullScreen})});
  MenuItemDesign update =
      item({"mnuUpdate", "Automatically Check For Updates", "Ctrl+U", Command::Update});
  update.checkable = true;
  update.checked = true;
  mnuUpdate = AddMenu("&Help", {item({"mnuHelp", "Help", "F1", Command::Help}),
                                item({"mnuAbout", "About", "Ctrl+I", Command::About}), update})
                  .back();

  VScroll1.SetVisible(false);
  HScroll1.SetVisible(false);
  Toolbar1.ButtonClick = [this](ToolbarButton& button) { Toolbar1_ButtonClick(button); };
  VScroll1.Change = [this] { VScroll1_Change(); };
  HScroll1.Change = [this] { HScroll1_Change(); };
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

void frmScreenCapture::mnuExit_Click() {
  trap(kLocMnuExit, [] { App::End(); });
}

namespace {
using CommandTable = std::array<frmScreenCapture::CommandHandler,
                                static_cast<size_t>(frmScreenCapture::Command::Annotate) + 1>;

CommandTable& commandTable() {
  using C = frmScreenCapture::Command;
  static CommandTable table = [] {
    CommandTable own{};
    own[static_cast<size_t>(C::Exit)] = &frmScreenCapture::mnuExit_Click;
    own[static_cast<size_t>(C::Crop)] = &frmScreenCapture::mnuCrop_Click;
    return own;
  }();
  return table;
}
}  // namespace

void frmScreenCapture::SetCommandHandler(Command command, CommandHandler handler) {
  commandTable()[static_cast<size_t>(command)] = handler;
}

void frmScreenCapture::RunCommand(Command command) {
  if (const CommandHandler handler = commandTable()[static_cast<size_t>(command)])
    (this->*handler)();
}

void frmScreenCapture::Toolbar1_ButtonClick(ToolbarButton& button) {
  static const struct {
    const char* key;
    Command command;
  } kDispatch[] = {{"Exit", Command::Exit},           {"Open", Command::Open},
                   {"SaveIt", Command::Save},         {"Capture1", Command::Rectangle},
                   {"Capture2", Command::FullScreen}, {"Copy", Command::Copy},
                   {"Print", Command::Print},         {"Crop", Command::Crop},
                   {"Help", Command::Help},           {"About", Command::About},
                   {"Annotate", Command::Annotate}};
  resumeNext([&] {
    const QString key = button.Key();
    for (const auto& entry : kDispatch) {
      if (key == QLatin1String(entry.key)) {
        RunCommand(entry.command);
        return;
      }
    }
  });
}

// ---- Image view and scrolling ----------------------------------------------

void frmScreenCapture::ArrangeControls() {
  trap(kLocArrangeControls, [this] {
    const float W = static_cast<float>(Width()), H = static_cast<float>(Height());
    const float T = static_cast<float>(Toolbar1.Height());
    const float vl = static_cast<float>(Picture1.Left()), vt = static_cast<float>(Picture1.Top());
    layoutStep([&] {
      const float vw =
          VScroll1.Visible() ? W - static_cast<float>(VScroll1.Width()) - 150 - vl : W - 120 - vl;
      Picture1.SetWidth(vw);
    });
    layoutStep([&] {
      const float vh = HScroll1.Visible() ? H - vt - T - static_cast<float>(HScroll1.Height()) - 105
                                          : H - vt - T - 90;
      Picture1.SetHeight(vh);
    });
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
    Control* previous = ActiveControl();
    resumeNext([&] { Picture1.SetFocus(); });
    resumeNext([&] {
      if (!previous) raise(err::kObjectVariableNotSet);
      if (previous->Name() != QLatin1String("HScroll1") &&
          previous->Name() != QLatin1String("VScroll1"))
        previous->SetFocus();
    });
  }
  if (visibilityChanged) resumeNext([this] { ArrangeControls(); });
}

void frmScreenCapture::VScroll1_Change() {
  trap(kLocVScrollChange, [this] {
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
