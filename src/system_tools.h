// Runs a Windows tool from System32, hidden, and waits for it.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace quillon {

// True only when the tool started and ended with exit code 0.
bool run_system_tool(std::string_view name, std::span<const std::string> args);

}  // namespace quillon
