#include "update/update_run_win.h"

#include <windows.h>

#include <build_config.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/win/process_win.h"
#include "update/curl_win.h"
#include "update/device_wait_win.h"
#include "update/download_folder.h"
#include "update/markers_win.h"
#include "base/win/error_text_win.h"
#include "feed/feed.h"
#include "base/win/file_system_win.h"
#include "update/status_win.h"
#include "base/text.h"
#include "update_log.h"
#include "update/update_run.h"
#include "update/verify.h"
#include "base/win/handles_win.h"
#include "base/paths.h"
#include "locations_win.h"
#include "update_log_win.h"
#include "base/product.h"

namespace quillon {
namespace {

// A probe that has not answered within this time counts as no answer, so a hung download can
// never hold the update run for good.
constexpr DWORD kBuildProbeTimeLimitMs = 60'000;

const std::array<std::string, 1> kPrintBuildArguments = {"--print-build"};
const std::array<std::string, 2> kInstallArguments = {"--quiet", "--from-update"};

std::vector<std::string> folder_entries(std::string_view folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    FindHandle find(FindFirstFileW(to_wide(join_path(folder, "*")).c_str(), &entry));
    if (!find) return names;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(from_wide(name));
    } while (FindNextFileW(find.get(), &entry));
    return names;
}

// Only downloads of builds newer than this program survive; a folder among them stays because
// deleting it as a file fails.
void tidy_download_folder(std::string_view folder) {
    for (const std::string& name : folder_entries(folder)) {
        if (!keep_download_entry(name)) delete_file(join_path(folder, name));
    }
}

bool verified_file(std::string_view path, const AppcastItem& item) {
    const auto content = read_whole_file(path);
    return content && verify_download(*content, item);
}

struct DownloadResult {
    std::optional<std::string> path;  // the verified final download
    std::string failure;              // why there is none
};

DownloadResult download_failure(std::string text) {
    return {std::nullopt, std::move(text)};
}

DownloadResult obtain_download(const AppcastItem& item) {
    const std::string folder = join_path(update_dir(), kDownloadFolderName);
    if (DWORD error = create_directories(folder)) return download_failure(os_error_text(error));

    const std::string final_path = join_path(folder, download_file_name(item.build));
    // A download kept from an earlier run is used again once it still checks out.
    if (verified_file(final_path, item)) return {final_path, {}};

    const std::string partial = join_path(folder, kPartialDownloadName);
    delete_file(partial);
    if (!run_curl(download_curl_arguments(partial, item.url))) return download_failure(std::string(kCurlFailedReason));
    DWORD error = 0;
    const auto content = read_whole_file(partial, &error);
    if (!content) return download_failure(os_error_text(error));
    if (!verify_download(*content, item)) {
        delete_file(partial);
        return download_failure(std::string(kNotSignedReason));
    }
    if (DWORD move_error = move_replacing(partial, final_path)) return download_failure(os_error_text(move_error));
    return {final_path, {}};
}

std::optional<std::uint32_t> probe_build(std::string_view program) {
    const auto run = run_captured(program, kPrintBuildArguments, kBuildProbeTimeLimitMs);
    if (!run || run->timed_out) return std::nullopt;
    const std::string_view output(reinterpret_cast<const char*>(run->output.data()), run->output.size());
    return read_printed_build(output);
}

// True when the install is to happen now; otherwise the status says why it does not.
bool install_now(const AppcastItem& item) {
    // Taking the request is deleting it; it overrides manual updates and connected devices.
    if (take_install_now()) return true;
    if (manual_updates_chosen()) {
        write_status(UpdateState::ready, &item, kReadyMessage);
        return false;
    }
    write_status(UpdateState::waiting, &item, kWaitingMessage);
    if (wait_for_no_device()) return true;
    append_update_log(kDeviceStayedLog);
    return false;
}

void install_download(const AppcastItem& item, std::string_view program) {
    append_update_log(installing_log_line(item));
    write_status(UpdateState::installing, &item, std::nullopt);
    if (DWORD error = start_detached(program, kInstallArguments)) {
        append_update_log(start_failed_log_line(os_error_text(error)));
        write_status(UpdateState::failed, &item, kInstallFailedMessage);
    }
}

void check_failed(std::string_view log_line) {
    append_update_log(log_line);
    write_status(UpdateState::failed, nullptr, kCheckFailedMessage);
}

}  // namespace

void run_update() {
    write_status(UpdateState::checking, nullptr, std::nullopt);
    delete_file(join_path(install_dir(), kOldSetupCopyName));
    tidy_download_folder(join_path(update_dir(), kDownloadFolderName));

    const auto feed = run_curl(feed_curl_arguments());
    if (!feed) return check_failed(kFeedUnreadableLog);
    const std::string feed_text =
        sanitize_utf8(std::string_view(reinterpret_cast<const char*>(feed->data()), feed->size()));
    const auto found = read_appcast(feed_text);
    if (!found) return check_failed(kNoUsableItemLog);
    const AppcastItem& item = *found;

    if (item.build <= kBuildNumber) return write_status(UpdateState::current, nullptr, std::nullopt);
    if (!download_allowed(item.url, download_prefix())) {
        // Reported as a failed check, so Quillon Host does not show "checking" until the next run.
        return check_failed(ignoring_log_line(item.url));
    }

    append_update_log(available_log_line(item));
    write_status(UpdateState::downloading, &item, std::nullopt);
    const DownloadResult download = obtain_download(item);
    if (!download.path) {
        append_update_log(download_failed_log_line(download.failure));
        return write_status(UpdateState::failed, &item, kDownloadFailedMessage);
    }

    const auto printed = probe_build(*download.path);
    if (printed != item.build) {
        append_update_log(build_mismatch_log_line(printed, item.build));
        delete_file(*download.path);
        return write_status(UpdateState::failed, &item, kCheckOutFailedMessage);
    }

    if (install_now(item)) install_download(item, *download.path);
}

}  // namespace quillon
