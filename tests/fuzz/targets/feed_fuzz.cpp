// read_appcast over arbitrary text: it must return quietly, and what it returns must come
// from the feed (the signature is copied unchanged, the markers are found where said).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "feed/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    const auto item = quillon::read_appcast(feed);

    const auto inside = quillon::text_between(feed, "<item>", "</item>");
    if (inside && (inside->data() < feed.data() || inside->data() + inside->size() > feed.data() + feed.size())) {
        std::abort();
    }
    if (!item) return 0;
    if (!inside) std::abort();
    if (inside->find(item->signature) == std::string_view::npos) std::abort();
    if (inside->find(item->version) == std::string_view::npos) std::abort();
    return 0;
}
