// Automatically Check For Updates: switches the start-up update check on and off.
#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/runtime/settings.h"

namespace commands {

// No trap: a failure to store the setting passes to the caller, and the check
// mark then stays as it was.
void mnuUpdate_Click(CommandServices& s) {
  platform::MenuItem& item = *s.window.mnuUpdate;
  const bool on = !item.Checked();
  platform::SaveSetting(QStringLiteral("Pixorra"), QStringLiteral("Settings"),
                        QStringLiteral("AutoUpdate"),
                        on ? QStringLiteral("1") : QStringLiteral("0"));
  item.SetChecked(on);
}

}  // namespace commands
