// Build 4 as a release has it, but trusting the update tests' key, so that its updater takes
// what the tests sign.
#include "product/product.h"
#include "test_update_key.h"

namespace quillon {

constinit const std::uint32_t kBuildNumber = 4;
constinit const std::string_view kVersion = "1.5.0";
// The tests\' own web server (tests/support/web_server.py), at the address the tests set.
constinit const std::string_view kDownloadHost = QUILLON_TEST_DOWNLOAD_HOST;
constinit const std::string_view kUpdateKey = kTestUpdateKey;
constinit const std::uint64_t kDeviceWaitLimitSeconds = kReleaseDeviceWaitLimitSeconds;
constinit const std::uint32_t kBuildProbeLimitMs = kReleaseBuildProbeLimitMs;

}  // namespace quillon
