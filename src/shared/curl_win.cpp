#include "shared/curl_win.h"

#include <array>

#include "base/win/process_win.h"
#include "shared/locations_win.h"

namespace quillon {
namespace {

// No configuration file ("-q", which works only as the first argument: the profile's .curlrc
// could add an output file or a proxy), quiet, an error code instead of an error page,
// redirects followed, nothing but HTTP(S). A redirect may only go to HTTPS, or one redirect would
// move the unsigned feed where the network can rewrite it; and only a few, so a loop ends.
constexpr std::array<std::string_view, 10> kFixedOptions = {
    "-q", "--silent", "--fail", "--location", "--proto", "=https,http", "--proto-redir", "=https", "--max-redirs", "5"};

}  // namespace

Result<std::vector<std::uint8_t>> run_curl(std::span<const std::string> args, std::size_t output_limit,
                                           const std::function<bool()>& still_wanted) {
    std::vector<std::string> all(kFixedOptions.begin(), kFixedOptions.end());
    all.insert(all.end(), args.begin(), args.end());
    // No time limit of our own: the caller's --max-time bounds every transfer.
    Result<CapturedRun> run = run_captured(system_tool_path("curl.exe"), all, INFINITE, output_limit, still_wanted);
    if (!run) return run.error();
    if (Status outcome = run_outcome(run->end, run->exit_code); !outcome) return outcome.error();
    return std::move(run->output);
}

}  // namespace quillon
