#include "update/device_wait_win.h"

#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>

#include <vector>

#include "base/win/system_library_win.h"
#include "host/host_process_win.h"
#include "update/device_wait.h"

namespace quillon {
namespace {

using GetExtendedTcpTableFunction = DWORD WINAPI(PVOID table, PDWORD size, BOOL order, ULONG family,
                                                 TCP_TABLE_CLASS table_class, ULONG reserved);

// Room for connections that appear between the size query and the read; there is no retry.
constexpr DWORD kExtraTableRoom = 4096;

std::vector<std::uint8_t> read_tcp_table(GetExtendedTcpTableFunction* get_table, ULONG family) {
    DWORD size = 0;
    get_table(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    size += kExtraTableRoom;
    std::vector<std::uint8_t> table(size, 0);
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

std::uint32_t count_connections_of(std::span<const std::uint32_t> process_ids) {
    static auto* get_table = system_function<GetExtendedTcpTableFunction>(L"iphlpapi.dll", "GetExtendedTcpTable");
    if (!get_table) return 0;
    return count_established_ipv4(read_tcp_table(get_table, AF_INET), process_ids) +
           count_established_ipv6(read_tcp_table(get_table, AF_INET6), process_ids);
}

std::uint32_t count_host_connections() {
    const std::vector<std::uint32_t> hosts = find_host_processes();
    if (hosts.empty()) return 0;
    return count_connections_of(hosts);
}

bool wait_for_no_device() {
    return wait_until_quiet(count_host_connections, monotonic_seconds,
                              [](double seconds) { Sleep(static_cast<DWORD>(seconds * 1000)); });
}

}  // namespace quillon
