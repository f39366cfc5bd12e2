// Keeping a copy of the running setup program in the install folder, which the update task and
// the uninstall entry run. The copy is the install's record that it is done: it is written whole
// early, and takes its place only once everything it vouches for is on the disk.
#pragma once
#include <optional>
#include <string>

#include "base/result.h"
#include "base/win/background_flush_win.h"

namespace quillon {

// A proven copy of the running program, written beside the setup copy and not yet in its place.
struct NewSetupCopy {
    std::string fresh;   // install folder\"Quillon Host Setup.new"
    std::string target;  // install folder\"Quillon Host Setup.exe"
    std::string directory;
};

// Copies the running program to install folder\"Quillon Host Setup.new" and starts its flush on
// `flush`. Nothing to do (no value) when the running program is the setup copy itself or its path
// cannot be told. Fails when the copy cannot be written or is not the program that is running.
Result<std::optional<NewSetupCopy>> write_new_setup_copy(const std::string& directory, BackgroundFlush& flush);

// Puts the new copy in the setup copy's place, whole or not at all; on failure the previous copy
// stays. The new copy must be flushed (the BackgroundFlush waited for) first.
Status place_setup_copy(const NewSetupCopy& copy);

}  // namespace quillon
