// How the release command words a failure on its refusal line: the context, then the C
// library's words for the errno it carries.
#pragma once
#include <cstring>
#include <string>

#include "base/result.h"

namespace quillon::release {

inline std::string error_text(const SetupError& error) {
    if (error.kind != CodeKind::posix) return error.context;
    return text_with_reason(error, std::strerror(static_cast<int>(error.code)));
}

}  // namespace quillon::release
