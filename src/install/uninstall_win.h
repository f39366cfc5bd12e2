// The uninstall sequence: removes what the install put on the machine, never the users' data.
#pragma once

namespace quillon {

// Everything but the install folder, which holds this running program. Never fails: a step that
// cannot remove its item leaves it behind and the next step runs.
void uninstall();

// Starts the command that removes the install folder once this process has gone. Called as the
// process is about to end, after the removal notice was closed, however long that took.
void remove_install_folder_after_exit();

}  // namespace quillon
