/*
 * Connects each listed command of the main window to the member function that carries it out. It
 * works on the class through a static function, so no window has to exist yet.
 */
#include "app/main_window_commands.h"

#include "mainwindow/frm_screen_capture.h"

namespace basGeneral {

void WireMainWindowCommands() {
  using Command = frmScreenCapture::Command;
  // A command without a row here gets no handler from this function. Each command has one row, so
  // the order of the rows does not matter.
  static const struct {
    Command command;
    frmScreenCapture::CommandHandler handler;
  } kHandlers[] = {{Command::Open, &frmScreenCapture::mnuOpen_Click},
                   {Command::Save, &frmScreenCapture::mnuSave_Click},
                   {Command::Print, &frmScreenCapture::mnuPrint_Click},
                   {Command::Copy, &frmScreenCapture::mnuCopy_Click},
                   {Command::Rectangle, &frmScreenCapture::mnuRectangle_Click},
                   {Command::FullScreen, &frmScreenCapture::mnuFullScreen_Click},
                   {Command::Help, &frmScreenCapture::mnuHelp_Click},
                   {Command::About, &frmScreenCapture::mnuAbout_Click},
                   {Command::Update, &frmScreenCapture::mnuUpdate_Click},
                   {Command::Annotate, &frmScreenCapture::mnuAnnotate_Click}};
  for (const auto& entry : kHandlers)
    frmScreenCapture::SetCommandHandler(entry.command, entry.handler);
}

}  // namespace basGeneral
