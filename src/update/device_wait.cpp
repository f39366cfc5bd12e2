/*
 * Turns raw TCP tables into a count of established connections owned by given processes, and runs
 * the wait that decides when the host has been quiet long enough. count_established_rows reads
 * both families, and the two wrappers only fix the row layout. wait_until_quiet takes the probe,
 * the clock and the sleep as functions, so the loop makes no system calls and any clock can drive
 * its timing.
 */
#include "update/device_wait.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "product/product.h"

namespace quillon {
namespace {

constexpr std::size_t kRowCountSize = sizeof(std::uint32_t);

// The tables are the system's own structures in the machine's byte order.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Copied rather than cast, as a field's offset in the byte buffer need not be aligned for a
    // 32-bit read.
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Truncated, as the wait counts whole seconds; a clock that steps back counts as no time.
std::uint64_t whole_seconds_between(double earlier, double later) {
    return later > earlier ? static_cast<std::uint64_t>(later - earlier) : 0;
}

}  // namespace

std::uint32_t count_established_rows(std::span<const std::uint8_t> table, TcpRowLayout layout,
                                     std::span<const std::uint32_t> host_pids) {
    // Both fields must end within a row; this also rules out a row size below four bytes, so the
    // division below never divides by zero.
    const bool fields_inside_row = layout.state_offset + sizeof(std::uint32_t) <= layout.row_size &&
                                   layout.pid_offset + sizeof(std::uint32_t) <= layout.row_size;
    if (!fields_inside_row || table.size() < kRowCountSize) return 0;
    const std::size_t rows_that_fit = (table.size() - kRowCountSize) / layout.row_size;
    // The claimed count is capped by what the buffer holds: a 100-byte IPv4 table fits (100 - 4) /
    // 24 = 4 rows, even if it claims 10.
    const std::size_t rows = std::min<std::size_t>(read_u32(table, 0), rows_that_fit);

    std::uint32_t count = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto row = table.subspan(kRowCountSize + i * layout.row_size, layout.row_size);
        if (read_u32(row, layout.state_offset) != kTcpStateEstablished) continue;
        const std::uint32_t pid = read_u32(row, layout.pid_offset);
        if (std::find(host_pids.begin(), host_pids.end(), pid) != host_pids.end()) ++count;
    }
    return count;
}

std::uint32_t count_established_ipv4(std::span<const std::uint8_t> table, std::span<const std::uint32_t> host_pids) {
    return count_established_rows(table, kTcp4RowLayout, host_pids);
}

std::uint32_t count_established_ipv6(std::span<const std::uint8_t> table, std::span<const std::uint32_t> host_pids) {
    return count_established_rows(table, kTcp6RowLayout, host_pids);
}

bool wait_until_quiet(const std::function<std::uint32_t()>& probe, const std::function<double()>& now_seconds,
                      const std::function<void(double seconds)>& sleep) {
    const double start = now_seconds();
    std::optional<double> quiet_since;
    for (;;) {
        const std::uint32_t connections = probe();
        const double now = now_seconds();
        if (connections > 0) {
            quiet_since.reset();
        } else {
            if (!quiet_since) quiet_since = now;
            // Quiet needs more than 119 whole seconds: with a first empty probe at 0 and one every
            // 10 seconds, the probe just after 120 returns true.
            if (whole_seconds_between(*quiet_since, now) > kQuietSeconds) return true;
        }
        // The limit is tested after the quiet test, so a probe that completes the quiet period
        // returns true even when the limit is reached.
        if (whole_seconds_between(start, now) >= kDeviceWaitLimitSeconds) return false;
        sleep(kProbeIntervalSeconds);
    }
}

}  // namespace quillon
