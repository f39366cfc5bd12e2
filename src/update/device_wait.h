// Whether a phone or tablet is connected to Quillon Host, and the wait until none is. The
// Windows side reads the TCP tables, the clock and the sleep; the decisions are made here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace quillon {

// Where the two fields we read sit in a row of the owner-pid TCP tables.
struct TcpRowLayout {
    std::size_t row_size;
    std::size_t state_offset;
    std::size_t pid_offset;
};

// MIB_TCPROW_OWNER_PID and MIB_TCP6ROW_OWNER_PID.
inline constexpr TcpRowLayout kTcp4RowLayout{24, 0, 20};
inline constexpr TcpRowLayout kTcp6RowLayout{56, 48, 52};

inline constexpr std::uint32_t kTcpStateEstablished = 5;  // MIB_TCP_STATE_ESTAB

// `table` is what GetExtendedTcpTable filled in: a 32-bit row count, then the rows. Counts the
// established rows owned by one of `host_pids`. Only rows that lie wholly inside the buffer are
// read, whatever the row count claims.
std::uint32_t count_established_rows(std::span<const std::uint8_t> table, TcpRowLayout layout,
                                     std::span<const std::uint32_t> host_pids);

std::uint32_t count_established_ipv4(std::span<const std::uint8_t> table, std::span<const std::uint32_t> host_pids);
std::uint32_t count_established_ipv6(std::span<const std::uint8_t> table, std::span<const std::uint32_t> host_pids);

inline constexpr std::uint64_t kQuietSeconds = 119;  // quiet once more than this has passed
inline constexpr double kProbeIntervalSeconds = 10;

// Probes until no connection has been seen for two minutes (true) or until
// kDeviceWaitLimitSeconds (6000 in a release) have passed since the start (false). `probe`
// counts the host's connections, `now_seconds` reads a monotonic clock and `sleep` blocks for
// the given seconds. The first probe runs at once.
bool wait_until_quiet(const std::function<std::uint32_t()>& probe, const std::function<double()>& now_seconds,
                      const std::function<void(double seconds)>& sleep);

}  // namespace quillon
