// The all-users Start-menu shortcut to Quillon Host.
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon {

std::string start_menu_shortcut_path();

// A failure carries the HRESULT of the COM call that failed.
Status create_start_menu_shortcut(std::string_view host_path);
void remove_start_menu_shortcut();

}  // namespace quillon
