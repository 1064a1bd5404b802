// Help: the HTML help in the user's browser.
#include "commands/command_table.h"
#include "platform/core/errors.h"
#include "support/browser_launcher.h"

namespace commands {

void mnuHelp_Click(CommandServices&) {
  platform::trap(kLocMnuHelp, [] { basGeneral::OpenInBrowser(QStringLiteral("index.html")); });
}

}  // namespace commands
