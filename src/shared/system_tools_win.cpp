/*
 * Wraps a launch_process result in a RunningTool and turns the end of the wait into a Status
 * through run_outcome. The run_ forms start and wait in one call.
 */
#include "shared/system_tools_win.h"

#include <windows.h>

#include "base/win/error_text_win.h"
#include "shared/locations_win.h"

namespace quillon {

Status RunningTool::wait() {
    // A failed launch returns its own error without waiting.
    if (!child_) return child_.error();
    WaitForSingleObject(child_->process.get(), INFINITE);
    DWORD exit_code = 0;
    // When the exit code cannot be read, that call's Win32 error is the failure.
    if (!GetExitCodeProcess(child_->process.get(), &exit_code)) return last_error();
    return run_outcome(RunEnd::exited, exit_code);
}

RunningTool start_program(std::string_view program, std::span<const std::string> args) {
    return RunningTool(launch_process(Launch(program, args)));
}

RunningTool start_system_tool(std::string_view name, std::span<const std::string> args) {
    return start_program(system_tool_path(name), args);
}

Status run_program(std::string_view program, std::span<const std::string> args) {
    return start_program(program, args).wait();
}

Status run_system_tool(std::string_view name, std::span<const std::string> args) {
    return start_system_tool(name, args).wait();
}

}  // namespace quillon
