// Registers the scheduled update task through schtasks.exe.
#pragma once
#include <string_view>

namespace quillon {

inline constexpr std::string_view kUpdateTaskName = "Quillon Host Updates";

void register_update_task(std::string_view setup_copy_path);

}  // namespace quillon
