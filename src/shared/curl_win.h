// Every transfer of the program goes through the curl.exe that Windows ships.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon {

// What curl wrote to its standard output when it exited with code 0; nothing otherwise, and
// nothing when it wrote more than `output_limit` bytes or `still_wanted` (asked while it runs)
// said no (curl is then ended).
std::optional<std::vector<std::uint8_t>> run_curl(std::span<const std::string> args, std::size_t output_limit,
                                                  const std::function<bool()>& still_wanted = {});

}  // namespace quillon
