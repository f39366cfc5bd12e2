// What tells one setup program from another built from the same code. Each program links one
// definition of these: the release's is generated from the build settings
// (build_constants.cpp.in); the test programs' are in tests/e2e/variants/.
#pragma once
#include <cstdint>
#include <string_view>

namespace quillon {

extern const std::uint32_t kBuildNumber;
// The host of the feed, the downloads and the product page ("https://" + host + "/download/..."):
// the release's download server, a local test server for the test programs.
extern const std::string_view kDownloadHost;
extern const std::string_view kVersion;  // major.minor.patch
// The 44-character Base64 Ed25519 public key that every update's signature must check out under.
extern const std::string_view kUpdateKey;
// How long the updater waits for connected devices to go before it gives up until its next run.
extern const std::uint64_t kDeviceWaitLimitSeconds;
// A download that has not answered "--print-build" within this time counts as no answer, so a
// hung download can never hold the update run for good.
extern const std::uint32_t kBuildProbeLimitMs;

}  // namespace quillon
