// Every transfer of the updater goes through the curl.exe that Windows ships.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon {

// What curl wrote to its standard output when it exited with code 0; nothing otherwise.
std::optional<std::vector<std::uint8_t>> run_curl(std::span<const std::string> args);

}  // namespace quillon
