// Keeping a copy of the running setup program in the install folder, which the update task and
// the uninstall entry run.
#pragma once
#include <string>

namespace quillon {

// Puts the running program at install folder\"Quillon Host Setup.exe", unless it is that file.
// The copy is replaced whole or not at all; a failure is logged and the previous copy stays.
void keep_setup_copy(const std::string& directory);

}  // namespace quillon
