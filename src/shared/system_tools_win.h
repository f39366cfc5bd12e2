// Runs a Windows tool from System32, or a program given by its full path, hidden, and waits for
// it without a time limit.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/win/process_win.h"

namespace quillon {

// A program started hidden and not yet waited for, so that the caller can do other work while it
// runs. A start that failed is reported by wait().
class RunningTool {
public:
    explicit RunningTool(Result<Launched> child) : child_(std::move(child)) {}

    // Waits until the program ends. Success only when it started and ended with exit code 0;
    // otherwise a failure with the Win32 code of the failed start or with the exit code.
    Status wait();

private:
    Result<Launched> child_;
};

RunningTool start_program(std::string_view program, std::span<const std::string> args);
// `name` is a tool's file name in the system folder.
RunningTool start_system_tool(std::string_view name, std::span<const std::string> args);

// Start and wait at once.
Status run_program(std::string_view program, std::span<const std::string> args);
Status run_system_tool(std::string_view name, std::span<const std::string> args);

}  // namespace quillon
