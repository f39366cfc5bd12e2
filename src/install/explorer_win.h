// Opens a program or a web page the way the signed-in user would, through explorer.exe.
#pragma once
#include <string_view>

namespace quillon {

// Starts explorer.exe with one argument and does not wait. It is taken from the Windows folder
// by its full path: a bare name would be looked for first beside the setup program, which often
// lies in Downloads. A failure to start is ignored.
void open_with_explorer(std::string_view argument);

}  // namespace quillon
