// The state directory in ProgramData, where Quillon Host and its users keep their markers. Users
// can write into it and can put a link in its place, so it is only ever changed as itself.
#pragma once
#include "base/opened_item.h"

namespace quillon {

// Removes the state directory when it is a link (the link itself, never its target), so that it
// can be created again as a real directory. `state_directory` is opened to change.
void remove_state_directory_link(OpenedItem* state_directory);

}  // namespace quillon
