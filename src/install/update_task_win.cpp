#include "install/update_task_win.h"

#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "install/update_task.h"
#include "product/product.h"
#include "shared/locations_win.h"
#include "shared/system_tools_win.h"

namespace quillon {

UpdateTaskDefinition::~UpdateTaskDefinition() {
    if (!path_.empty()) (void)delete_file(path_);
}

Result<UpdateTaskDefinition> write_update_task_definition(std::string_view setup_copy_path) {
    // The definition runs as LocalSystem, so it is written where only administrators and SYSTEM
    // can write (not the temporary folder), leaving nobody a chance to swap it before schtasks reads it.
    const std::string directory = update_dir();
    const std::string definition_path = join_path(directory, std::string(kUpdateTaskName) + ".xml");
    (void)create_directories(directory);
    const std::vector<std::uint8_t> bytes = utf16le_with_bom(update_task_definition(kUpdateTaskName, setup_copy_path));
    if (Status written = write_whole_file(definition_path, bytes); !written) return written.error();
    return UpdateTaskDefinition(definition_path);
}

Status register_update_task(const UpdateTaskDefinition& definition) {
    const std::vector<std::string> args = {"/Create",         "/TN", std::string(kUpdateTaskName), "/XML",
                                           definition.path(), "/F"};
    return run_system_tool("schtasks.exe", args);
}

Status remove_update_task() {
    const std::string args[] = {"/Delete", "/TN", std::string(kUpdateTaskName), "/F"};
    return run_system_tool("schtasks.exe", args);
}

}  // namespace quillon
