// About: the about box, not modal; a second About brings the same box forward.
#include "commands/command_table.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "support/frm_about.h"

namespace commands {

void mnuAbout_Click(CommandServices&) {
  platform::trap(kLocMnuAbout, [] {
    auto& about = platform::Forms::Get<frmAbout>();
    about.Show();
    about.ZOrder();
  });
}

}  // namespace commands
