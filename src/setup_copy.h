// Deciding whether the running setup program already is the setup copy in the install folder.
#pragma once
#include <string_view>

namespace quillon {

// Path equality component by component: "\" and "/" are both separators and a run of them
// counts as one; components compare exactly, without case folding or resolving anything.
bool same_path_text(std::string_view a, std::string_view b);

}  // namespace quillon
