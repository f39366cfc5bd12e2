// Windows paths as text: joining, the parent folder, and comparing two spellings.
#pragma once
#include <string>
#include <string_view>

namespace quillon {

// Appends "\" and `name`, unless the base is empty, already ends in a separator or is a bare drive.
std::string join_path(std::string_view base, std::string_view name);

// The folder that holds `path`: the text before its last separator, kept as the root for "C:\x"
// and "\x"; empty when the path names no folder.
std::string parent_path(std::string_view path);

// Path equality component by component: "\" and "/" are both separators and a run of them
// counts as one; components compare exactly, without case folding or resolving anything.
bool same_path_text(std::string_view a, std::string_view b);

}  // namespace quillon
