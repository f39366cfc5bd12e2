// Whether a device is connected to Quillon Host, read from the system's TCP tables.
#pragma once
#include <windows.h>
#include <winsock2.h>

#include <iphlpapi.h>

#include <cstdint>
#include <span>

namespace quillon {

// Reads one TCP table the way GetExtendedTcpTable does; the counts below take the reader as a
// parameter, so that tables the system cannot produce (IPv6 owners under Wine) can be handed in.
using TcpTableReader = DWORD WINAPI(PVOID table, PDWORD size, BOOL order, ULONG family, TCP_TABLE_CLASS table_class,
                                    ULONG reserved);

// Established TCP connections, IPv4 and IPv6, owned by a running host process.
std::uint32_t count_host_connections();

// The same for any set of process ids, from the system's tables or from `read_table`; a table
// that cannot be read counts 0 for its family.
std::uint32_t count_connections_of(std::span<const std::uint32_t> process_ids);
std::uint32_t count_connections_of(std::span<const std::uint32_t> process_ids, TcpTableReader* read_table);

// Waits on the real clock until no device has been connected for two minutes (true), or gives
// up after kDeviceWaitLimitSeconds (false).
bool wait_for_no_device();

}  // namespace quillon
