#include "commands/command_table.h"

#include "mainwindow/frm_screen_capture.h"
#include "platform/screen/screen_source.h"

namespace commands {

void InstallMainWindowCommands() {
  frmScreenCapture::InstallCommands(kMainWindowCommands, platform::ActiveScreenSource);
}

}  // namespace commands
