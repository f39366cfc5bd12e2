// Runs another program and collects what it prints: the setup program's build probe through
// Wine, and osslsigncode.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillon::release {

struct ProgramRun {
    int exit_code = -1;  // -1 when a signal ended the program
    std::string output;
    std::string errors;
};

using EnvironmentChange = std::pair<std::string, std::string>;

// Starts argv[0] (a path, not searched for) with this process's environment plus the changes,
// standard input from /dev/null, and waits for it. Collection stops when the program exits, so
// helpers it leaves behind holding its output (Wine's background services) don't hold us up.
Result<ProgramRun> run_program(const std::vector<std::string>& argv,
                               const std::vector<EnvironmentChange>& changes = {});

// The first executable of that name in the directories of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace quillon::release
