/*
 * Reads the system clock as a FILETIME and hands its 64-bit count to unix_millis_from_filetime.
 */
#include "base/win/clock_win.h"

#include <windows.h>

#include "base/clock.h"

namespace quillon {

std::uint64_t now_unix_millis() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return unix_millis_from_filetime((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

}  // namespace quillon
