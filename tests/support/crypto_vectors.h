// Helpers shared by the signature tests: hex text, the Debian test-vector files (reached through
// Wine's Z: drive in the Windows build) and the group order for forging S + L.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::test {

inline constexpr const char* kSignInputPath =
    "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/Ed25519/sign.input";

// A Unix path as this process can open it: under Wine the root file system is drive Z:.
inline std::string host_path(std::string_view unix_path) {
#ifdef _WIN32
    return "Z:" + std::string(unix_path);
#else
    return std::string(unix_path);
#endif
}

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    }
    return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed_from_hex(std::string_view hex) {
    std::array<std::uint8_t, N> out{};
    const auto bytes = from_hex(hex);
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i)
        out[i] = bytes[i];
    return out;
}

struct SignVector {
    std::array<std::uint8_t, 32> key;
    std::vector<std::uint8_t> message;
    std::array<std::uint8_t, 64> signature;
};

// Lines of "secret||public:public:message:signature||message:" in hex; nothing if the file
// cannot be read.
inline std::optional<std::vector<SignVector>> read_sign_input(std::string_view unix_path) {
    std::FILE* file = std::fopen(host_path(unix_path).c_str(), "rb");
    if (!file) return std::nullopt;
    std::string text;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);

    std::vector<SignVector> vectors;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        std::vector<std::string_view> fields;
        for (std::size_t from = 0, colon; (colon = line.find(':', from)) != std::string_view::npos; from = colon + 1) {
            fields.push_back(line.substr(from, colon - from));
        }
        if (fields.size() < 4) continue;
        vectors.push_back({fixed_from_hex<32>(fields[1]), from_hex(fields[2]), fixed_from_hex<64>(fields[3])});
    }
    return vectors;
}

// The group order L, little-endian.
inline constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
};

// The signature with S replaced by S + L: the same point equation holds, so only the S < L
// rule can refuse it.
inline std::array<std::uint8_t, 64> with_s_plus_order(std::array<std::uint8_t, 64> signature) {
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + kGroupOrder[i] + carry;
        signature[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    return signature;
}

}  // namespace quillon::test
