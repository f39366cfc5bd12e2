// The system clock.
#pragma once
#include <cstdint>

namespace quillon {

// Now, in whole milliseconds since 1970 (0 when the clock is set earlier).
std::uint64_t now_unix_millis();

}  // namespace quillon
