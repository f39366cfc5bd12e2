#include "update/curl_win.h"

#include <array>

#include "base/win/process_win.h"
#include "locations_win.h"

namespace quillon {
namespace {

// Quiet, an error code instead of an error page, redirects followed, nothing but HTTP(S).
constexpr std::array<std::string_view, 5> kFixedOptions = {"--silent", "--fail", "--location", "--proto",
                                                           "=https,http"};

}  // namespace

std::optional<std::vector<std::uint8_t>> run_curl(std::span<const std::string> args) {
    std::vector<std::string> all(kFixedOptions.begin(), kFixedOptions.end());
    all.insert(all.end(), args.begin(), args.end());
    // No limit of our own: the caller's --max-time bounds every transfer.
    auto run = run_captured(system_tool_path("curl.exe"), all);
    if (!run || run->exit_code != 0) return std::nullopt;
    return std::move(run->output);
}

}  // namespace quillon
