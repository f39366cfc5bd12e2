#include "update/update_run_win.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "base/win/process_win.h"
#include "feed/feed.h"
#include "product/product.h"
#include "shared/curl_win.h"
#include "shared/locations_win.h"
#include "shared/update_log.h"
#include "shared/update_log_win.h"
#include "update/device_wait_win.h"
#include "update/download_folder.h"
#include "update/markers_win.h"
#include "update/status_win.h"
#include "update/update_run.h"
#include "update/verify.h"

namespace quillon {
namespace {

// A build number and some white space; anything much longer is no answer.
constexpr std::size_t kProbeOutputLimit = 4096;
// Far beyond any setup program; a larger item is not read into memory at all.
constexpr std::uint64_t kDownloadSizeLimit = 1ull << 30;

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
        if (!keep_download_entry(name)) (void)delete_file(join_path(folder, name));
    }
}

// A download is held from before it is read until it has been started, so that the program that
// runs is the one that was verified. A fresh download is verified where curl left it and renamed
// through its handle, so the hold asks for the right to rename.
struct HeldDownload {
    UniqueHandle file;
    std::string path;
};

SetupError not_signed() {
    return SetupError{std::string(kNotSignedReason)};
}

// Whether the held file is the item, whole and signed; a failure when it cannot be read. The size
// is compared with the item's length before anything is read, so no server can make the run hold
// more than the item declares.
Result<bool> check_held(HANDLE file, const AppcastItem& item) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return last_error();
    if (static_cast<std::uint64_t>(size.QuadPart) != item.length || item.length > kDownloadSizeLimit) return false;
    std::vector<std::uint8_t> content(static_cast<std::size_t>(item.length));
    std::size_t done = 0;
    while (done < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(file, content.data() + done, chunk, &read, nullptr)) return last_error();
        if (read == 0) return false;  // shorter than it said a moment ago
        done += read;
    }
    return verify_download(content, item);
}

// The verified final download, held.
Result<HeldDownload> obtain_download(const AppcastItem& item) {
    const std::string folder = join_path(update_dir(), kDownloadFolderName);
    if (Status made = create_directories(folder); !made) return made.error();

    const std::string final_path = join_path(folder, download_file_name(item.build));
    // A download kept from an earlier run is used again once it still checks out.
    if (Result<UniqueHandle> kept = open_held(final_path, HeldAccess::read_and_rename)) {
        const Result<bool> checked = check_held(kept->get(), item);
        if (checked && *checked) return HeldDownload{std::move(*kept), final_path};
    }

    // An item larger than any setup program could be is refused before anything is fetched.
    if (item.length > kDownloadSizeLimit) return not_signed();
    const std::string partial = join_path(folder, kPartialDownloadName);
    (void)delete_file(partial);
    // curl before 8.4 ignores --max-filesize when the server sends no size, so the file is
    // watched as it grows and curl is ended once it passes the item's length: the same refused
    // download as one that came whole and too long.
    const auto within_length = [&] { return file_size(partial).value_or(0) <= item.length; };
    const Result<std::vector<std::uint8_t>> fetched =
        run_curl(download_curl_arguments(partial, item.url, item.length), kFeedSizeLimit, within_length);
    if (!fetched) {
        // Any other failure of curl is logged in the same words, whatever curl's reason.
        if (!ended_for(fetched.error(), RunEnd::unwanted)) return SetupError{std::string(kCurlFailedReason)};
        (void)delete_file(partial);
        return not_signed();
    }
    Result<UniqueHandle> file = open_held(partial, HeldAccess::read_and_rename);
    if (!file) return file.error();
    const Result<bool> checked = check_held(file->get(), item);
    if (!checked) return checked.error();
    if (!*checked) {
        file->reset();
        (void)delete_file(partial);
        return not_signed();
    }
    if (Status moved = rename_held(file->get(), final_path); !moved) return moved.error();
    return HeldDownload{std::move(*file), final_path};
}

std::optional<std::uint32_t> probe_build(std::string_view program) {
    const Result<CapturedRun> run = run_captured(program, kPrintBuildArguments, kBuildProbeLimitMs, kProbeOutputLimit);
    // Its exit code does not count, only what it printed before it ended by itself.
    if (!run || run->end != RunEnd::exited) return std::nullopt;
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

void install_download(const AppcastItem& item, HeldDownload download) {
    append_update_log(installing_log_line(item));
    write_status(UpdateState::installing, &item, std::nullopt);
    const Status started = start_detached(download.path, kInstallArguments);
    // The new setup program runs from the file now and needs it for itself.
    download.file.reset();
    if (!started) {
        append_update_log(start_failed_log_line(error_text(started.error())));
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
    (void)delete_file(join_path(install_dir(), kOldSetupCopyName));
    tidy_download_folder(join_path(update_dir(), kDownloadFolderName));

    const Result<std::vector<std::uint8_t>> feed = run_curl(feed_curl_arguments(), kFeedSizeLimit);
    // Logged in fixed words, whatever curl's reason.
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
    Result<HeldDownload> download = obtain_download(item);
    if (!download) {
        append_update_log(download_failed_log_line(error_text(download.error())));
        return write_status(UpdateState::failed, &item, kDownloadFailedMessage);
    }

    HeldDownload& held = *download;
    const auto printed = probe_build(held.path);
    if (printed != item.build) {
        append_update_log(build_mismatch_log_line(printed, item.build));
        held.file.reset();
        (void)delete_file(held.path);
        return write_status(UpdateState::failed, &item, kCheckOutFailedMessage);
    }

    if (install_now(item)) install_download(item, std::move(held));
}

}  // namespace quillon
