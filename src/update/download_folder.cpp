/*
 * Names verified downloads after their build and decides, by name alone, which entries of the
 * download folder to keep.
 */
#include "update/download_folder.h"

#include "base/numbers.h"
#include "product/product.h"

namespace quillon {
namespace {

constexpr std::string_view kDownloadPrefix = "Quillon-Host-Setup-";
constexpr std::string_view kDownloadSuffix = ".exe";

}  // namespace

std::string download_file_name(std::uint32_t build) {
    std::string name(kDownloadPrefix);
    name += std::to_string(build);
    name += kDownloadSuffix;
    return name;
}

bool keep_download_entry(std::string_view name) {
    // Without this, a name shorter than prefix plus suffix could pass both tests with the two
    // overlapping.
    if (name.size() < kDownloadPrefix.size() + kDownloadSuffix.size()) return false;
    if (!name.starts_with(kDownloadPrefix) || !name.ends_with(kDownloadSuffix)) return false;
    name.remove_prefix(kDownloadPrefix.size());
    name.remove_suffix(kDownloadSuffix.size());
    const auto build = parse_build_number(name);
    // "Quillon-Host-Setup-42.exe" is kept only if 42 is above kBuildNumber.
    return build && *build > kBuildNumber;
}

}  // namespace quillon
