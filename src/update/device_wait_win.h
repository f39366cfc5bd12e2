// Whether a device is connected to Quillon Host, read from the system's TCP tables.
#pragma once
#include <cstdint>
#include <span>

namespace quillon {

// Established TCP connections, IPv4 and IPv6, owned by a running host process.
std::uint32_t count_host_connections();

// The same for any set of process ids; a table that cannot be read counts 0 for its family.
std::uint32_t count_connections_of(std::span<const std::uint32_t> process_ids);

// Waits on the real clock until no device has been connected for two minutes (true), or gives
// up after 6000 seconds (false).
bool wait_for_no_device();

}  // namespace quillon
