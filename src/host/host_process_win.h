// Finding, stopping and starting Quillon Host.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "product/product.h"

namespace quillon {

// Process ids of every running host, in snapshot order; empty on any failure.
std::vector<std::uint32_t> find_host_processes();

// Stops every host by force (one taskkill, then 700 ms); true when one was running.
bool stop_host();

// Starts the host as the user at the console, in that user's session; logs its failures.
bool start_host_in_user_session(std::string_view exe_path, std::string_view argument);

}  // namespace quillon
