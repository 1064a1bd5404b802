/*
 * Hands the command table to the main window's class, not to an instance.
 */
#include "commands/command_table.h"

#include "mainwindow/frm_screen_capture.h"

namespace commands {

void InstallMainWindowCommands() { frmScreenCapture::InstallCommands(kMainWindowCommands); }

}  // namespace commands
