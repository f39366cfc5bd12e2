// Time since 1970 from the system clock, which Windows reads as a FILETIME count.
#pragma once
#include <cstdint>

namespace quillon {

// A FILETIME value (100-nanosecond units since 1601-01-01 UTC) as whole milliseconds since
// 1970-01-01 UTC, truncated; 0 for any moment before 1970.
std::uint64_t unix_millis_from_filetime(std::uint64_t filetime);

// Whole seconds of a millisecond count, truncated like the count itself.
constexpr std::uint64_t whole_seconds(std::uint64_t unix_millis) {
    return unix_millis / 1000;
}

}  // namespace quillon
