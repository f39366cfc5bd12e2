/*
 * Provides the host-process functions with fixed results: no processes found, nothing stopped and
 * nothing started.
 */
#include "win/host_process.h"

namespace quillon {

std::vector<std::uint32_t> find_host_processes() {
    return {};
}
bool stop_host() {
    return false;
}
bool start_host_in_user_session(std::string_view, std::string_view) {
    return false;
}

}  // namespace quillon
