// Reads the update feed: the first item of an appcast, found by plain text search.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct AppcastItem {
    std::string version;
    std::string url;
    std::string signature;
    std::uint64_t length = 0;
    std::uint32_t build = 0;
};

// The part of `text` after the first `open` and before the first `close` after it.
std::optional<std::string_view> text_between(std::string_view text, std::string_view open, std::string_view close);

std::optional<AppcastItem> read_appcast(std::string_view feed);

}  // namespace quillon
