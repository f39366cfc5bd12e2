// The digest as the setup program will check it: this test program carries a slot too, stamped
// by the same build step, and reads its own file in chunks as the setup program will.
#include "program_digest/program_digest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/win/handles_win.h"
#include "program_digest/program_digest_slot_win.h"

using namespace quillon;

TEST(ProgramDigest, TheRunningProgramSeesTheDigestOfItsOwnFile) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file.get(), &size));

    ProgramHasher hasher(static_cast<std::uint64_t>(size.QuadPart), program_digest_slot_rva());
    // Smaller than the headers, so that they arrive in pieces.
    std::vector<std::uint8_t> chunk(1000);
    for (;;) {
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr));
        if (read == 0) break;
        hasher.update(std::span(chunk).first(read));
    }
    const auto digest = hasher.finish();
    ASSERT_TRUE(digest);
    const std::span<const std::uint8_t, 64> slot = program_digest_slot();
    EXPECT_TRUE(std::equal(slot.begin(), slot.end(), digest->begin()));
}
