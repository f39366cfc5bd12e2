// Writes appcast items that the updater's reader (read_appcast) gives back exactly: the item is
// laid out in the one spelling the reader searches for, and any text it could not carry back
// unchanged is refused rather than escaped.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "feed/feed.h"

namespace quillon::release {

// Why the text cannot be published, or nothing when it can.
std::optional<std::string> download_host_problem(std::string_view host);
std::optional<std::string> version_problem(std::string_view version);
std::optional<std::string> url_problem(std::string_view url, std::string_view host);

// "https://{host}/download/": the updater downloads only from addresses that begin with it.
std::string download_prefix(std::string_view host);

// The item on one line, for fields that passed the checks above.
std::string format_item(const AppcastItem& item);

// A feed with a channel and no items yet.
std::string new_feed(std::string_view host);

// The feed with `item_text` placed before its first "<item>" (or, in a feed without items, at
// the end of its channel), so that the reader sees it first and the older items stay after it.
Result<std::string> add_first_item(std::string_view feed, std::string_view item_text);

}  // namespace quillon::release
