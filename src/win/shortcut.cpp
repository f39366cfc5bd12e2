/*
 * Makes no shortcut: the path comes back empty and no failure text is reported.
 */
#include "win/registrations.h"

namespace quillon {

std::string start_menu_shortcut_path() { return {}; }
std::optional<std::string> create_start_menu_shortcut(std::string_view) { return std::nullopt; }

}  // namespace quillon
