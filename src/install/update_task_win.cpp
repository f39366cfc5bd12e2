#include "install/update_task_win.h"

#include <string>
#include <vector>

#include "base/paths.h"
#include "product/product.h"
#include "base/win/file_system_win.h"
#include "install/update_task.h"
#include "shared/locations_win.h"
#include "shared/system_tools_win.h"
#include "shared/update_log.h"
#include "shared/update_log_win.h"

namespace quillon {
namespace {

constexpr std::string_view kRegistrationFailed = "couldn't register the update task";

}  // namespace

void register_update_task(std::string_view setup_copy_path) {
    // The definition runs as LocalSystem, so it is written where only administrators and SYSTEM
    // can write (not the temporary folder), leaving nobody a chance to swap it before schtasks reads it.
    const std::string directory = update_dir();
    const std::string definition_path = join_path(directory, std::string(kUpdateTaskName) + ".xml");
    (void)create_directories(directory);
    const std::vector<std::uint8_t> bytes = utf16le_with_bom(update_task_definition(kUpdateTaskName, setup_copy_path));
    if (!write_whole_file(definition_path, bytes)) return;

    const std::vector<std::string> args = {"/Create", "/TN",           std::string(kUpdateTaskName),
                                           "/XML",    definition_path, "/F"};
    if (!run_system_tool("schtasks.exe", args)) append_update_log(kRegistrationFailed);
    (void)delete_file(definition_path);
}

void remove_update_task() {
    const std::string args[] = {"/Delete", "/TN", std::string(kUpdateTaskName), "/F"};
    run_system_tool("schtasks.exe", args);
}

}  // namespace quillon
