// The process entry: print-build, the rights check with its relaunch, and mode dispatch.
#pragma once
#include <string>
#include <vector>

namespace quillon {

// Runs one whole process; returns its exit code.
int run_setup(const std::vector<std::string>& args);

bool has_full_rights();

}  // namespace quillon
