/*
 * Converts FILETIME counts to Unix milliseconds.
 */
#include "base/clock.h"

namespace quillon {
namespace {

constexpr std::uint64_t kUnixEpochAsFiletime = 116444736000000000ull;
constexpr std::uint64_t kFiletimeUnitsPerSecond = 10'000'000;

}  // namespace

std::uint64_t unix_millis_from_filetime(std::uint64_t filetime) {
    if (filetime < kUnixEpochAsFiletime) return 0;
    const std::uint64_t since_epoch = filetime - kUnixEpochAsFiletime;
    const std::uint64_t seconds = since_epoch / kFiletimeUnitsPerSecond;
    // For example, 12345678 units since 1970 are 1 second plus 2345678 × 100 = 234567800 ns, which
    // gives 1234 ms.
    const std::uint64_t nanoseconds = since_epoch % kFiletimeUnitsPerSecond * 100;
    return seconds * 1000 + nanoseconds / 1'000'000;
}

}  // namespace quillon
