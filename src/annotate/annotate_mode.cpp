/*
 * Lets the user draw marks on the window's picture: a palette and shortcuts choose tool and style,
 * and the canvas's mouse events go to an Editor that holds the marks. Enter swaps the mode's mouse
 * handlers into the canvas and Leave puts the window's own back. A finished edit returns through a
 * hook to recordEdit, which stores the marks with their flattened picture as a step and hands that
 * picture to the window. editorOfCurrentImage looks the canvas's picture up among those steps, so
 * the marks follow it back and forth, and starts a new Editor when none matches.
 */
#include "annotate/annotate_mode.h"

#include "annotate/style_settings.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/screen.h"

using namespace platform;

namespace annotate {
namespace {
// The palette's buttons, in order: the tools, a gap, then the styles.
struct ToolButton {
  const char* key;
  Tool tool;
  const char* toolTip;
  const char* shortcut;  // a letter: no command of the window takes one
};
// The order fixes the numbering: entry i is palette button i + 1 and also picture i + 1, and
// PaletteClick and chooseTool index this table by it.
constexpr ToolButton kTools[] = {
    {"Select", Tool::Select, "Select, move and resize marks (V)", "V"},
    {"Arrow", Tool::Arrow, "Arrow (A)", "A"},
    {"Line", Tool::Line, "Line (L)", "L"},
    {"Rectangle", Tool::Rectangle, "Rectangle (R)", "R"},
    {"Ellipse", Tool::Ellipse, "Ellipse (E)", "E"},
    {"Pen", Tool::Pen, "Pen (P)", "P"},
    {"Highlighter", Tool::Highlighter, "Highlighter (H)", "H"},
    {"Text", Tool::Text, "Text (T)", "T"},
    {"Counter", Tool::Counter, "Numbered counter (N)", "N"},
    {"Redact", Tool::Redact, "Redact: nothing of what was there survives (X)", "X"},
};
constexpr int kToolCount = static_cast<int>(std::size(kTools));
// With ten tools the gap is button 11 and Colour is 12. The constants after it must keep the order
// in which paletteButtons adds the styles.
constexpr int kColourButton = kToolCount + 2;  // after the gap
constexpr int kWidthButton = kColourButton + 1;
constexpr int kFilledButton = kWidthButton + 1;
constexpr int kFontButton = kFilledButton + 1;
constexpr int kTextBoxButton = kFontButton + 1;
constexpr int kLookButton = kTextBoxButton + 1;

struct Named {
  const char* name;
  Rgb colour;
};
// PaletteMenuClick finds the choice by its row, so the order here and in the tables below is the
// order of the menus.
constexpr Named kColours[] = {{"Red", 0xE02020},   {"Orange", 0xF08000}, {"Yellow", 0xFFD800},
                              {"Green", 0x20A040}, {"Blue", 0x2060E0},   {"Black", 0x000000},
                              {"White", 0xFFFFFF}};
constexpr double kWidths[] = {1, 2, 3, 4, 6, 8, 12, 16};
constexpr double kFontSizes[] = {12, 16, 20, 24, 32, 48, 64};
constexpr RedactionLook kLooks[] = {RedactionLook::Solid, RedactionLook::Mosaic,
                                    RedactionLook::Blur};

// Builds one row for each item in table order, so row n of the menu stands for items[n - 1].
template <class T, size_t N, class Name>
std::vector<QString> menuOf(const T (&items)[N], Name name) {
  std::vector<QString> menu;
  for (const T& item : items) menu.push_back(name(item));
  return menu;
}

// The palette's pictures are marks, drawn as the tools draw them.
Picture sample(int side, std::initializer_list<Mark> marks) {
  Annotation drawing(SolidPicture(side, side, 0xF0F0F0));
  drawing.SetMarks(Marks(marks));
  return drawing.Flattened();
}

// Points are fractions of the side, so the drawing scales with the button. At side 24 the line
// width is 2 and the text size 14.4; at side 48 they are 4 and 28.8.
Picture toolPicture(Tool tool, int side) {
  const double s = side;
  Style style;
  style.width = std::max(2.0, s / 12);
  style.fontSize = s * 0.6;
  const auto at = [s](double x, double y) { return PointF{x * s, y * s}; };
  // Rectangle and Ellipse keep these two corners; the other tools replace the points or the whole
  // mark below.
  Mark mark{.tool = tool, .points = {at(0.2, 0.25), at(0.8, 0.75)}, .style = style};
  switch (tool) {
    // Select has no mark of its own to show, so a dark arrow pointing to the upper left serves as
    // its pointer.
    case Tool::Select:
      mark = {.tool = Tool::Arrow, .points = {at(0.8, 0.8), at(0.25, 0.25)}, .style = style};
      mark.style.colour = 0x202020;
      break;
    case Tool::Arrow:
    case Tool::Line:
      mark.points = {at(0.2, 0.8), at(0.8, 0.2)};
      break;
    case Tool::Pen:
    case Tool::Highlighter:
      mark.points = {at(0.15, 0.6), at(0.35, 0.35), at(0.55, 0.6), at(0.75, 0.35), at(0.85, 0.45)};
      if (tool == Tool::Highlighter) {
        mark.style.colour = 0xFFD800;
        mark.style.width = s / 16;
      }
      break;
    case Tool::Text:
      mark = {.tool = Tool::Text, .points = {at(0.2, 0.05)}, .style = style, .text = "T"};
      break;
    case Tool::Counter:
      mark = {.tool = Tool::Counter, .points = {at(0.5, 0.5)}, .style = style};
      mark.style.fontSize = s * 0.5;
      break;
    case Tool::Redact:
      mark.points = {at(0.1, 0.1), at(0.9, 0.9)};
      mark.style.colour = 0x404040;
      mark.seed = 1;
      break;
    default:
      break;
  }
  return sample(side, {mark});
}

// Takes a button constant rather than a tool; paletteImages asks for Width up to Look, so the
// default case draws Look.
Picture stylePicture(int button, int side) {
  const double s = side;
  const auto at = [s](double x, double y) { return PointF{x * s, y * s}; };
  Style style;
  style.colour = 0x202020;
  switch (button) {
    case kWidthButton: {
      Marks lines;
      // The factor w sets both thickness and height: at side 32 the lines are 1, 2 and 4 wide and
      // lie at 0.32, 0.44 and 0.68 of the side.
      for (const double w : {1.0, 2.0, 4.0}) {
        style.width = w * s / 32;
        const double y = 0.2 + w * 0.12;
        lines.push_back({.tool = Tool::Line, .points = {at(0.15, y), at(0.85, y)}, .style = style});
      }
      Annotation drawing(SolidPicture(side, side, 0xF0F0F0));
      drawing.SetMarks(lines);
      return drawing.Flattened();
    }
    case kFilledButton:
      style.filled = true;
      return sample(
          side,
          {{.tool = Tool::Ellipse, .points = {at(0.15, 0.2), at(0.85, 0.8)}, .style = style}});
    case kFontButton:
      style.fontSize = s * 0.45;
      return sample(side,
                    {{.tool = Tool::Text, .points = {at(0.0, 0.1)}, .style = style, .text = "Aa"}});
    case kTextBoxButton:
      style.fontSize = s * 0.45;
      style.colour = 0xFFFFFF;
      style.textBox = true;
      return sample(side,
                    {{.tool = Tool::Text, .points = {at(0.1, 0.1)}, .style = style, .text = "A"}});
    default: {
      style.look = RedactionLook::Blur;
      Mark blur{.tool = Tool::Redact, .points = {at(0.1, 0.1), at(0.9, 0.9)}, .style = style};
      blur.seed = 2;
      return sample(side, {blur});
    }
  }
}

// `image` counts pictures, not buttons. The gap takes a button number but no picture, so from
// Colour on the picture number is one less than the button's: button 12 shows picture 11.
std::vector<ToolbarButtonDesign> paletteButtons() {
  std::vector<ToolbarButtonDesign> buttons;
  int image = 1;
  for (const ToolButton& tool : kTools) buttons.push_back({tool.key, image++, tool.toolTip, true});
  buttons.push_back({});
  buttons.push_back({"Colour", image++, "Colour", false,
                     menuOf(kColours, [](const Named& c) { return QString(c.name); })});
  buttons.push_back({"Width", image++, "Line width", false,
                     menuOf(kWidths, [](double w) { return QStringLiteral("%1 px").arg(w); })});
  buttons.push_back({"Filled", image++, "Filled rectangles and ellipses", true});
  buttons.push_back({"FontSize", image++, "Text size", false,
                     menuOf(kFontSizes, [](double p) { return QStringLiteral("%1 px").arg(p); })});
  buttons.push_back({"TextBox", image++, "Text on a box", true});
  buttons.push_back({"Look", image++, "Redaction look", false,
                     menuOf(kLooks, [](RedactionLook look) { return LookName(look); })});
  return buttons;
}

// Must add the pictures in the order paletteButtons numbers them: the tools, the colour, then the
// remaining five styles, with nothing for the gap.
std::vector<ToolbarImage> paletteImages(int side) {
  std::vector<ToolbarImage> images;
  for (const ToolButton& tool : kTools) images.push_back({{}, {}, toolPicture(tool.tool, side)});
  images.push_back({{}, {}, SolidPicture(side, side, 0)});  // the colour, set on entering
  for (int button = kWidthButton; button <= kLookButton; ++button)
    images.push_back({{}, {}, stylePicture(button, side)});
  return images;
}

constexpr size_t kMostSteps = 21;  // twenty edits back, as far as the window's history goes

constexpr double kPaletteHeight = 600;  // twips, as the main toolbar

// The palette's pictures follow the screen's scale, as the main toolbar's do.
int paletteSide() { return static_cast<int>(std::lround(24 * 15 / Screen::TwipsPerPixelY())); }

// How near a line a press selects it: a few screen pixels.
double pointerTolerance() { return 4 * 15 / Screen::TwipsPerPixelX(); }
}  // namespace

// Builds the palette, the shortcuts and the four lines of the selection frame once, with the
// palette hidden and the shortcuts disabled until Enter.
Mode::Mode(frmScreenCapture& window)
    : window_(window),
      palette_(window, "tbrAnnotate", kPaletteHeight, paletteImages(paletteSide()),
               paletteButtons(), window.Picture1.Top()),
      escape_(window, QStringLiteral("Esc"), [this] { trap(kLocLeave, [this] { Leave(); }); }),
      delete_(window, QStringLiteral("Del"), [this] {
        trap(kLocDeleteMark, [this] {
          if (editor_) editor_->DeleteSelected();
        });
      }) {
  for (int i = 0; i < 4; ++i)
    frame_[i] = std::make_unique<Line>(window.Picture2, QStringLiteral("linMark%1").arg(i + 1));
  for (const ToolButton& tool : kTools) {
    // The closure may keep a reference to `tool` because kTools has static storage and outlives
    // the shortcut.
    toolKeys_.push_back(std::make_unique<Shortcut>(window, tool.shortcut, [this, &tool] {
      trap(kLocPalette, [&] { chooseTool(tool.tool); });
    }));
    toolKeys_.back()->SetEnabled(false);
  }
  palette_.SetVisible(false);
  palette_.ButtonClick = [this](ToolbarButton& button) { PaletteClick(button); };
  palette_.ButtonMenuClick = [this](ToolbarButton& button, int item) {
    PaletteMenuClick(button, item);
  };
  escape_.SetEnabled(false);
  delete_.SetEnabled(false);
}

Mode::~Mode() = default;

void Mode::Enter() {
  // A second pass would save the mode's own mouse handlers as the window's, and the crop branches
  // in MouseDown, MouseMove and MouseUp would then call themselves.
  if (active_) return;
  active_ = true;
  Editor& editor = editorOfCurrentImage();
  // The window's handlers are kept for two uses: Leave restores them, and the mode's handlers
  // forward to them during a crop.
  cropDown_ = std::exchange(window_.Picture2.MouseDown,
                            [this](int b, int s, float x, float y) { MouseDown(b, s, x, y); });
  cropMove_ = std::exchange(window_.Picture2.MouseMove,
                            [this](int b, int s, float x, float y) { MouseMove(b, s, x, y); });
  cropUp_ = std::exchange(window_.Picture2.MouseUp,
                          [this](int b, int s, float x, float y) { MouseUp(b, s, x, y); });
  escape_.SetEnabled(true);
  delete_.SetEnabled(true);
  for (auto& key : toolKeys_) key->SetEnabled(true);
  palette_.SetVisible(true);
  placeViewport(true);
  chooseTool(editor.CurrentTool());
  showStyle();
  // The last button of Toolbar1 shows whether the mode is on; Leave clears it.
  resumeNext([this] { window_.Toolbar1.SetChecked(window_.Toolbar1.Count(), true); });
}

void Mode::Leave() {
  if (!active_) return;
  active_ = false;
  // An unfinished drag is dropped by going back to the marks of the current step. The editor and
  // the steps stay, so entering again on the same picture carries on with its marks.
  if (editor_ && editor_->Dragging()) editor_->Restore(steps_[step_].marks);
  window_.Picture2.MouseDown = std::move(cropDown_);
  window_.Picture2.MouseMove = std::move(cropMove_);
  window_.Picture2.MouseUp = std::move(cropUp_);
  escape_.SetEnabled(false);
  delete_.SetEnabled(false);
  for (auto& key : toolKeys_) key->SetEnabled(false);
  for (auto& line : frame_) line->SetVisible(false);
  palette_.SetVisible(false);
  placeViewport(false);
  resumeNext([this] { window_.Picture2.SetMousePointer(kPointerDefault); });
  resumeNext([this] { window_.Toolbar1.SetChecked(window_.Toolbar1.Count(), false); });
}

// The marks belong to the image they were drawn on; a capture, an Open or a
// crop since then brings a new image without any. A picture the marks made
// brings them back.
Editor& Mode::editorOfCurrentImage() {
  const Picture shown = window_.Picture2.GetPicture();
  if (editor_) {
    // The usual case: the canvas still shows the current step's picture, so the editor already
    // holds the right marks.
    if (shown == steps_[step_].picture) return *editor_;
    for (size_t i = 0; i < steps_.size(); ++i)
      if (shown == steps_[i].picture) {
        // The canvas went back or forward to another recorded picture. Only the position and the
        // marks change; the steps on both sides stay available.
        step_ = i;
        editor_->Restore(steps_[i].marks);
        window_.Picture2.ShowSketch(&editor_->GetAnnotation().GetSketch());
        return *editor_;
      }
  }
  // A new image keeps the tool in use; Arrow is the choice when there was no editor yet.
  const Tool tool = editor_ ? editor_->CurrentTool() : Tool::Arrow;
  // The hooks link the editor to the window: `changed` redraws part of the canvas and moves the
  // selection frame, `edited` records a step, and `askText` prompts for the text of a mark.
  editor_ = std::make_unique<Editor>(
      shown, Editor::Hooks{.changed =
                               [this](const PixelRect& redrawn) {
                                 window_.Picture2.SketchChanged(redrawn);
                                 showSelection();
                               },
                           .edited = [this](const Marks&, const Marks&) { recordEdit(); },
                           .askText =
                               [](const QString& current) {
                                 return InputBox(QStringLiteral("Text:"),
                                                 QStringLiteral("Annotate"), current);
                               }});
  editor_->SetTool(tool);
  const Style stored = LoadStyle();
  editor_->ChangeStyle([&](Style& style) { style = stored; });
  // Step 0 is the picture as found, without marks, so going back to it restores an empty drawing.
  steps_ = {{{}, shown}};
  step_ = 0;
  // The canvas gets a pointer into this editor's annotation, so it has to be given the new one
  // whenever the editor is replaced.
  window_.Picture2.ShowSketch(&editor_->GetAnnotation().GetSketch());
  editor_->PrepareNextEdit();
  return *editor_;
}

// The canvas holds the flattened picture, the one every command reads.
void Mode::recordEdit() {
  // A new edit discards the steps ahead of the current one: with steps 0 to 4 and step_ at 2,
  // steps 3 and 4 go and the edit becomes step 3.
  steps_.resize(step_ + 1);
  steps_.push_back({editor_->GetAnnotation().GetMarks(), editor_->GetAnnotation().Flattened()});
  // The 22nd step pushes out the oldest. Its picture can no longer be matched, so showing it again
  // would start a new editor.
  if (steps_.size() > kMostSteps) steps_.erase(steps_.begin());
  step_ = steps_.size() - 1;
  // The step is stored first, so a lookup of the picture now put on the canvas finds it as the
  // current step instead of taking it for a new image.
  window_.SetCurrentPicture(steps_[step_].picture, frmScreenCapture::PictureChange::Edit);
  window_.Picture2.ShowSketch(&editor_->GetAnnotation().GetSketch());
  // The picture is on the canvas; the copy that the next press would wait
  // for is made now, between the user's gestures.
  editor_->PrepareNextEdit();
}

// Brings editor and selection frame in line with the picture on the canvas; with no picture there
// is nothing to attach an editor to.
void Mode::Sync() {
  if (window_.CurrentPicture().Handle() == 0) return;
  editorOfCurrentImage();
  showSelection();
}

void Mode::showSelection() {
  const std::optional<PixelRect> frame = editor_ ? editor_->SelectionFrame() : std::nullopt;
  if (!frame) {
    for (auto& line : frame_) line->SetVisible(false);
    return;
  }
  // Left and top move out by one: a frame at left 10, top 20 gets its lines at 9 and 19. The four
  // lines then run clockwise from the top left corner.
  const double l = frame->left - 1, t = frame->top - 1, r = frame->Right(), b = frame->Bottom();
  frame_[0]->SetEnds(l, t, r, t);
  frame_[1]->SetEnds(r, t, r, b);
  frame_[2]->SetEnds(r, b, l, b);
  frame_[3]->SetEnds(l, b, l, t);
  for (auto& line : frame_) line->SetVisible(true);
}

// Only the colour, Filled and TextBox buttons reflect the current style; the width, text size and
// look buttons keep fixed pictures.
void Mode::showStyle() {
  const Style& style = editorOfCurrentImage().CurrentStyle();
  const int side = palette_.ImageSide();
  palette_.SetImage(kColourButton, SolidPicture(side, side, style.colour));
  palette_.SetChecked(kFilledButton, style.filled);
  palette_.SetChecked(kTextBoxButton, style.textBox);
}

void Mode::placeViewport(bool belowPalette) {
  // The original top is remembered once and each position is computed from it, so repeated calls
  // do not push the viewport further down.
  if (!viewportTop_) viewportTop_ = window_.Picture1.Top();
  window_.Picture1.SetTop(*viewportTop_ + (belowPalette ? palette_.Height() : 0));
  window_.ArrangeControls();
  window_.SetupScrollBars();
}

void Mode::chooseTool(Tool tool) {
  editorOfCurrentImage().SetTool(tool);
  // Sets every tool button, so exactly one ends up checked, even when the user clicks the tool
  // already chosen.
  for (int i = 0; i < kToolCount; ++i) palette_.SetChecked(i + 1, kTools[i].tool == tool);
  window_.Picture2.SetMousePointer(tool == Tool::Select ? kPointerDefault : kPointerCrosshair);
}

// Saving the whole style after each change is what lets editorOfCurrentImage load it for the next
// new editor.
void Mode::changeStyle(const std::function<void(Style&)>& change) {
  Editor& editor = editorOfCurrentImage();
  editor.ChangeStyle(change);
  SaveStyle(editor.CurrentStyle());
  showStyle();
}

void Mode::PaletteClick(ToolbarButton& button) {
  trap(kLocPalette, [&] {
    const int index = button.Index();
    // Buttons count from 1, so button 3 is kTools[2], Line.
    if (index <= kToolCount) return chooseTool(kTools[index - 1].tool);
    // Filled and TextBox are toggles whose new state is read from the palette; a click on a menu
    // button changes nothing here, as its choice arrives in PaletteMenuClick.
    const bool on = palette_.Checked(index);
    if (index == kFilledButton) changeStyle([on](Style& s) { s.filled = on; });
    if (index == kTextBoxButton) changeStyle([on](Style& s) { s.textBox = on; });
  });
}

void Mode::PaletteMenuClick(ToolbarButton& button, int item) {
  trap(kLocPalette, [&] {
    // Rows count from 1: row 5 of the Width menu gives kWidths[4], 6 px. The row must exist in
    // that button's table, as the lookups below take it as it is.
    const size_t i = static_cast<size_t>(item - 1);
    switch (button.Index()) {
      case kColourButton:
        return changeStyle([i](Style& s) { s.colour = kColours[i].colour; });
      case kWidthButton:
        return changeStyle([i](Style& s) { s.width = kWidths[i]; });
      case kFontButton:
        return changeStyle([i](Style& s) { s.fontSize = kFontSizes[i]; });
      case kLookButton:
        return changeStyle([i](Style& s) { s.look = kLooks[i]; });
      default:
        return;
    }
  });
}

// A crop armed while annotating takes the canvas's pointer as it would outside.
void Mode::MouseDown(int button, int shift, float x, float y) {
  if (window_.CropMode) return cropDown_(button, shift, x, y);
  trap(kLocMouseDown, [&] {
    if (button != 1) return;
    // Looks the picture up before the press, so a mark is never started on the editor of an
    // earlier image.
    editorOfCurrentImage().Press({x, y}, pointerTolerance());
  });
}

void Mode::MouseMove(int button, int shift, float x, float y) {
  // Moves also go to the window's handler while its own Dragging flag is set, even with CropMode
  // off.
  if (window_.CropMode || window_.Dragging) return cropMove_(button, shift, x, y);
  trap(kLocMouseMove, [&] {
    // Uses the editor as it stands: a move without a drag neither creates one nor looks up the
    // picture.
    if (editor_ && editor_->Dragging()) editor_->Drag({x, y});
  });
}

void Mode::MouseUp(int button, int shift, float x, float y) {
  if (window_.CropMode) return cropUp_(button, shift, x, y);
  trap(kLocMouseUp, [&] {
    // Only button 1 starts a mark in MouseDown, so only its release may finish one.
    if (editor_ && button == 1) editor_->Release({x, y});
  });
}

}  // namespace annotate
