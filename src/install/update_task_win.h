// The scheduled update task, registered and removed through schtasks.exe.
#pragma once
#include <string_view>

namespace quillon {

void register_update_task(std::string_view setup_copy_path);
void remove_update_task();

}  // namespace quillon
