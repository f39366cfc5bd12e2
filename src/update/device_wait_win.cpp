/*
 * Ties the portable counting and waiting to Windows. It checks at compile time that the assumed
 * row layouts match the system structures, reads both TCP tables through GetExtendedTcpTable, sums
 * the host's established connections, and runs the wait on the performance counter and Sleep.
 */
#include "update/device_wait_win.h"

#include <windows.h>
#include <winsock2.h>

#include <iphlpapi.h>

#include <cstddef>
#include <vector>

#include "base/win/system_library_win.h"
#include "host/host_process_win.h"
#include "update/device_wait.h"

namespace quillon {
namespace {

// The rows as the portable count reads them are the system's own.
static_assert(kTcp4RowLayout.row_size == sizeof(MIB_TCPROW_OWNER_PID));
static_assert(kTcp4RowLayout.state_offset == offsetof(MIB_TCPROW_OWNER_PID, dwState));
static_assert(kTcp4RowLayout.pid_offset == offsetof(MIB_TCPROW_OWNER_PID, dwOwningPid));
static_assert(kTcp6RowLayout.row_size == sizeof(MIB_TCP6ROW_OWNER_PID));
static_assert(kTcp6RowLayout.state_offset == offsetof(MIB_TCP6ROW_OWNER_PID, dwState));
static_assert(kTcp6RowLayout.pid_offset == offsetof(MIB_TCP6ROW_OWNER_PID, dwOwningPid));

// Room for connections that appear between the size query and the read; there is no retry.
constexpr DWORD kExtraTableRoom = 4096;
static_assert(kExtraTableRoom >= sizeof(MIB_TCP6ROW_OWNER_PID), "room for at least one new row of either family");

std::vector<std::uint8_t> read_tcp_table(TcpTableReader* get_table, ULONG family) {
    DWORD size = 0;
    // A call with no buffer only reports the size needed into `size`; its result is ignored.
    get_table(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    size += kExtraTableRoom;
    std::vector<std::uint8_t> table(size, 0);
    // On failure the empty vector is returned, and the count reads it as zero rows because it is
    // shorter than the row count field.
    if (get_table(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) != NO_ERROR) return {};
    return table;
}

double monotonic_seconds() {
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

std::uint32_t count_connections_of(std::span<const std::uint32_t> process_ids, TcpTableReader* read_table) {
    if (!read_table) return 0;
    return count_established_ipv4(read_tcp_table(read_table, AF_INET), process_ids) +
           count_established_ipv6(read_tcp_table(read_table, AF_INET6), process_ids);
}

std::uint32_t count_connections_of(std::span<const std::uint32_t> process_ids) {
    // Resolved once, on the first call, and reused for every later count; a null reader counts 0.
    static auto* get_table = system_function<TcpTableReader>(L"iphlpapi.dll", "GetExtendedTcpTable");
    return count_connections_of(process_ids, get_table);
}

std::uint32_t count_host_connections() {
    const std::vector<std::uint32_t> hosts = find_host_processes();
    // With no host process running there is nothing to count, so neither table is read.
    if (hosts.empty()) return 0;
    return count_connections_of(hosts);
}

bool wait_for_no_device() {
    return wait_until_quiet(count_host_connections, monotonic_seconds,
                            [](double seconds) { Sleep(static_cast<DWORD>(seconds * 1000)); });
}

}  // namespace quillon
