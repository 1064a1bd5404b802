#pragma once
// A main-window command: what the menus and the toolbar show for it, and the
// handler that runs it with the services it is given. The table of every
// command lives above the subsystems (commands/command_table.h); the main
// window only builds its menus and toolbar from it.

#include <QString>
#include <optional>

#include "platform/core/errors.h"

class frmScreenCapture;
namespace platform {
class CommonDialog;
class ScreenSource;
}  // namespace platform

// What a command may use; a test hands a command services of its own.
struct CommandServices {
  // The canvas with the current picture and its undo history, the view.
  frmScreenCapture& window;
  platform::CommonDialog& fileDialog;
  platform::ScreenSource* screen;  // the run's screen source; none before it is lent

  // The screen source; raises when none has been lent.
  platform::ScreenSource& Screen() const {
    if (!screen)
      platform::raise(platform::err::kInvalidProcedureCall,
                      QStringLiteral("No screen source was lent to the commands"));
    return *screen;
  }
};

using CommandHandler = void (*)(CommandServices&);

// A button of the toolbar; positions without a command are spacers.
struct ToolbarPlace {
  int position;           // 1-based, left to right
  const char* key;        // Toolbar1's button key
  const char* themeIcon;  // the desktop icon theme's picture
  const char* fallback;   // our own picture, when the theme has none
  const char* toolTip;
  bool checkable = false;  // stays pressed until clicked again
};

struct CommandDesign {
  const char* menu;      // caption of the menu bar entry it sits in
  const char* name;      // menu item name, such as "mnuOpen"
  const char* caption;   // "-" for a separator, which has no handler
  const char* shortcut;  // "" for none; several separated by "; "
  CommandHandler handler = nullptr;
  std::optional<ToolbarPlace> toolbar = std::nullopt;
  bool checkable = false;  // carries a check mark, set at design
};
