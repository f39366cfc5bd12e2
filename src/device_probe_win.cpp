/*
 * On Windows, reports zero host connections and never waits for a device.
 */
#include "device_probe.h"

namespace quillon {

std::uint32_t count_host_connections() {
    return 0;
}

bool wait_for_no_device() {
    return true;
}

}  // namespace quillon
