// Exit: the program ends at once; nothing is asked and nothing is saved.
#include "commands/command_table.h"
#include "platform/core/errors.h"
#include "platform/runtime/app.h"

namespace commands {

void mnuExit_Click(CommandServices&) {
  platform::trap(kLocMnuExit, [] { platform::App::End(); });
}

}  // namespace commands
