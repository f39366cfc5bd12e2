// The one gate between bytes fetched from the network and a program the updater starts as
// LocalSystem: a download is accepted only with the feed's exact length and a valid Ed25519
// signature by the update key.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "feed/feed.h"

namespace quillon {

// True only when the key text and the item's signature are strict Base64 of 32 and 64 bytes,
// the key is a curve point, the content has exactly item.length bytes and the signature
// verifies over the whole content. Reads only; every failure is the same false.
bool verify_download_with_key(std::span<const std::uint8_t> content, const AppcastItem& item,
                              std::string_view key_text);

// The same with the update key built into this program.
bool verify_download(std::span<const std::uint8_t> content, const AppcastItem& item);

}  // namespace quillon
