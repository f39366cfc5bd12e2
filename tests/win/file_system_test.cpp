// A file held from its check until it has run: other programs may read it and start it, never
// change, rename or delete it, so what runs is what was checked; its holder renames it only when
// it asked to.
#include "base/win/file_system_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win/error_text_win.h"
#include "base/win/process_win.h"
#include "shared/locations_win.h"

namespace quillon {
namespace {

constexpr std::string_view kFolder = "C:\\held";
constexpr std::string_view kProgram = "C:\\held\\program.exe";
constexpr std::string_view kMoved = "C:\\held\\moved.exe";

bool opens(std::string_view path, DWORD access, DWORD sharing) {
    UniqueHandle file(
        CreateFileW(to_wide(path).c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

bool starts(std::string_view path) {
    Result<Launched> child = launch_process(Launch(path, {}));
    if (!child) return false;
    WaitForSingleObject(child->process.get(), 10000);
    return true;
}

struct Attempt {
    const char* what;
    bool (*succeeds)(std::string_view path);
    bool while_held_to_read;
    bool while_held_to_rename;
};

// What another program tries while the file is held.
const Attempt kAttempts[] = {
    {"read it, sharing reading and deleting",
     [](std::string_view p) { return opens(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE); }, true, true},
    {"read it, sharing reading only", [](std::string_view p) { return opens(p, GENERIC_READ, FILE_SHARE_READ); }, true,
     false},
    {"start it", starts, true, true},
    {"write it, sharing everything",
     [](std::string_view p) { return opens(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE); },
     false, false},
    {"delete it", [](std::string_view p) { return DeleteFileW(to_wide(p).c_str()) != 0; }, false, false},
    {"rename it", [](std::string_view p) { return MoveFileW(to_wide(p).c_str(), to_wide(kMoved).c_str()) != 0; }, false,
     false},
};

class HeldFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(create_directories(kFolder));
        // A real program, so that starting it shows whether the hold lets the system map it.
        ASSERT_TRUE(CopyFileW(to_wide(system_tool_path("curl.exe")).c_str(), to_wide(kProgram).c_str(), FALSE));
    }
};

TEST_F(HeldFile, OthersMayReadAndStartItButNeverChangeRenameOrDeleteIt) {
    for (const HeldAccess access : {HeldAccess::read, HeldAccess::read_and_rename}) {
        const bool to_rename = access == HeldAccess::read_and_rename;
        Result<UniqueHandle> held = open_held(kProgram, access);
        ASSERT_TRUE(held) << error_text(held.error());
        for (const Attempt& attempt : kAttempts) {
            EXPECT_EQ(attempt.succeeds(kProgram), to_rename ? attempt.while_held_to_rename : attempt.while_held_to_read)
                << attempt.what << (to_rename ? ", held to rename" : ", held to read");
        }
        held->reset();
        // Once let go, it is the others' again.
        EXPECT_TRUE(opens(kProgram, GENERIC_WRITE, 0)) << (to_rename ? "held to rename" : "held to read");
    }
}

// What Windows checks before a rename through a handle: that the handle has delete access. Wine
// renames through any handle, so the refusal itself cannot be seen here; the access can.
ACCESS_MASK granted_access(HANDLE handle) {
    using QueryObject = LONG(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, void*, ULONG, ULONG*);
    const auto query_object = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    PUBLIC_OBJECT_BASIC_INFORMATION basic{};
    if (!query_object || query_object(handle, ObjectBasicInformation, &basic, sizeof basic, nullptr) != 0) return 0;
    return basic.GrantedAccess;
}

TEST_F(HeldFile, ItsHolderRenamesItOnlyWhenHeldToRename) {
    Result<UniqueHandle> to_read = open_held(kProgram, HeldAccess::read);
    ASSERT_TRUE(to_read);
    const ACCESS_MASK reading = granted_access(to_read->get());
    EXPECT_NE(reading & FILE_READ_DATA, 0u);
    EXPECT_EQ(reading & DELETE, 0u);
    to_read->reset();

    // Onto an existing file, which it replaces; the hold goes with it to its new name.
    ASSERT_TRUE(CopyFileW(to_wide(kProgram).c_str(), to_wide(kMoved).c_str(), FALSE));
    Result<UniqueHandle> to_rename = open_held(kProgram, HeldAccess::read_and_rename);
    ASSERT_TRUE(to_rename);
    EXPECT_NE(granted_access(to_rename->get()) & DELETE, 0u);
    const Status renamed = rename_held(to_rename->get(), kMoved);
    ASSERT_TRUE(renamed) << error_text(renamed.error());
    EXPECT_EQ(GetFileAttributesW(to_wide(kProgram).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(opens(kMoved, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    EXPECT_TRUE(starts(kMoved));
}

}  // namespace
}  // namespace quillon
