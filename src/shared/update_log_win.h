// updates.log in the update directory: appended by every mode; failures are swallowed.
#pragma once
#include <string_view>

namespace quillon {

void append_update_log(std::string_view text);

}  // namespace quillon
