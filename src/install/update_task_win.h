// The scheduled update task, registered and removed through schtasks.exe.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace quillon {

// The task's definition written where schtasks reads it; the file is deleted when its owner goes.
class UpdateTaskDefinition {
public:
    explicit UpdateTaskDefinition(std::string path) : path_(std::move(path)) {}
    UpdateTaskDefinition(UpdateTaskDefinition&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    UpdateTaskDefinition& operator=(UpdateTaskDefinition&&) = delete;
    ~UpdateTaskDefinition();

    const std::string& path() const { return path_; }

private:
    std::string path_;  // empty once moved from
};

// The definition that runs `setup_copy_path` with "--update" as LocalSystem.
Result<UpdateTaskDefinition> write_update_task_definition(std::string_view setup_copy_path);
// Registers the task from the definition, replacing one of the same name: schtasks' outcome.
Status register_update_task(const UpdateTaskDefinition& definition);
Status remove_update_task();

}  // namespace quillon
