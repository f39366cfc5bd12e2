// The update that the tests offer to build 4: build 5, trusting the same test key. It says
// another version too, so that an install of it can be told from build 4's by its version.
#include "product/product.h"
#include "test_update_key.h"

namespace quillon {

constinit const std::uint32_t kBuildNumber = 5;
constinit const std::string_view kVersion = "2.0.0";
// The tests\' own web server (tests/support/web_server.py), at the address the tests set.
constinit const std::string_view kDownloadHost = QUILLON_TEST_DOWNLOAD_HOST;
constinit const std::string_view kUpdateKey = kTestUpdateKey;
constinit const std::uint64_t kDeviceWaitLimitSeconds = kReleaseDeviceWaitLimitSeconds;
constinit const std::uint32_t kBuildProbeLimitMs = kReleaseBuildProbeLimitMs;

}  // namespace quillon
