// Every transfer of the program goes through the curl.exe that Windows ships.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillon {

// What curl wrote to its standard output when it exited with code 0. Otherwise a failure that
// says why, each cause its own value: the Win32 code of a start that failed; curl's exit code
// (28 when its --max-time ran out, 63 when --max-filesize refused the reply, 22 for an HTTP
// error); ERROR_MORE_DATA when it wrote more than `output_limit` bytes, ERROR_CANCELLED when
// `still_wanted` (asked while it runs) said no, curl being ended in both.
Result<std::vector<std::uint8_t>> run_curl(std::span<const std::string> args, std::size_t output_limit,
                                           const std::function<bool()>& still_wanted = {});

}  // namespace quillon
