// Deletes a folder with its content without ever following a link or junction inside it.
#pragma once
#include <string_view>

namespace quillon {

// Best effort: whatever cannot be deleted stays. A reparse point is removed as itself.
void remove_tree(std::string_view path);

}  // namespace quillon
