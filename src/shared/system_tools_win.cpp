#include "shared/system_tools_win.h"

#include <windows.h>

#include "base/win/process_win.h"
#include "shared/locations_win.h"

namespace quillon {

std::optional<unsigned long> run_hidden_and_wait(std::string_view program, std::span<const std::string> args,
                                                 const std::function<void()>& meanwhile) {
    const Result<Launched> child = launch_process(Launch(program, args));
    if (meanwhile) meanwhile();
    if (!child) return std::nullopt;
    WaitForSingleObject(child->process.get(), INFINITE);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(child->process.get(), &exit_code)) return std::nullopt;
    return exit_code;
}

bool run_system_tool(std::string_view name, std::span<const std::string> args, const std::function<void()>& meanwhile) {
    return run_hidden_and_wait(system_tool_path(name), args, meanwhile) == 0ul;
}

}  // namespace quillon
