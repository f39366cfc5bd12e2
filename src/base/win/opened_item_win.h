// Items of the file system opened as themselves through the NT calls (see base/opened_item.h).
#pragma once
#include <memory>
#include <string_view>

#include "base/opened_item.h"

namespace quillon {

// The item at `path` (a Win32 path) opened as itself for `access`: a link at the end of the path
// is the link. Nothing when it does not exist or cannot be opened.
std::unique_ptr<OpenedItem> open_item(std::string_view path, Access access);

}  // namespace quillon
