// Build 4 trusting the test key, whose updater gives up waiting for connected devices after a
// second rather than 6000, and on a download's build probe after ten seconds rather than sixty,
// so that giving up can be seen soon.
#include "product/product.h"
#include "test_update_key.h"

namespace quillon {

constinit const std::uint32_t kBuildNumber = 4;
constinit const std::string_view kVersion = "1.5.0";
// The tests\' own web server (tests/support/web_server.py), at the address the tests set.
constinit const std::string_view kDownloadHost = QUILLON_TEST_DOWNLOAD_HOST;
constinit const std::string_view kUpdateKey = kTestUpdateKey;
constinit const std::uint64_t kDeviceWaitLimitSeconds = 1;
constinit const std::uint32_t kBuildProbeLimitMs = 10000;

}  // namespace quillon
