// The uninstall entry in the registry of a throwaway prefix, checked against the checked-in
// expected entry.
#include "install/uninstall_entry_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/win/file_system_win.h"
#include "golden.h"
#include "system_call_hook.h"

namespace quillon {
namespace {

// Opened under HKEY_LOCAL_MACHINE by the readers below. The values the code under test writes are
// read back from here.
constexpr std::string_view kKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon Host";
using test_hooks::SystemCallHook;
// The paths handed to write_uninstall_entry in every case. The expected entry is checked in for
// this install directory.
constexpr std::string_view kInstallDir = "C:\\Program Files\\Quillon Host";
constexpr std::string_view kHostPath = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";
constexpr std::string_view kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";

// One value as name, type and raw bytes. Recorded calls and read-back values use the same shape,
// so they are compared byte for byte.
struct RegistryValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// What the code handed RegSetValueExW, in call order; `refused` names a value to fail.
std::vector<RegistryValue> set_calls;
std::string refused_value;
// Filled from the hook's original before the write runs. The recorder forwards every value it does
// not refuse to it.
decltype(&RegSetValueExW) real_set_value = nullptr;

// The call is recorded before the refusal check, so a refused value still counts in set_calls but
// never reaches the registry.
LSTATUS WINAPI recording_set_value(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    set_calls.push_back({from_wide(name), type, {data, data + size}});
    if (from_wide(name) == refused_value) return ERROR_ACCESS_DENIED;
    return real_set_value(key, name, reserved, type, data, size);
}

// How many values had been set when the key was flushed, for each flush.
std::vector<std::size_t> flushed_after;
decltype(&RegFlushKey) real_flush_key = nullptr;

// Notes how many values had been set at each flush, then forwards, so the flush still happens.
LSTATUS WINAPI recording_flush_key(HKEY key) {
    flushed_after.push_back(set_calls.size());
    return real_flush_key(key);
}

// Installed in place of RegCreateKeyExW: every call fails with ERROR_ACCESS_DENIED, and no key is
// created or opened.
LSTATUS WINAPI refusing_create_key(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*, PHKEY,
                                   LPDWORD) {
    return ERROR_ACCESS_DENIED;
}

// The stored values of the key, by name.
std::optional<RegistryValue> stored_value(std::string_view name) {
    // Gives nullopt when the key or the value is missing. On success, size has been rewritten to
    // the stored byte count, so data holds exactly the stored bytes, terminator included.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, to_wide(kKeyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    BYTE data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, to_wide(name).c_str(), nullptr, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return RegistryValue{std::string(name), type, {data, data + size}};
}

// A missing key counts as zero values. count stays 0 if the query itself fails.
std::size_t stored_value_count() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, to_wide(kKeyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

// REG_SZ data as the registry must get it: UTF-16LE units and one terminating zero unit.
std::vector<std::uint8_t> sz(std::string_view ascii) {
    // Each ASCII character becomes its byte followed by a zero: "ab" gives 61 00 62 00 00 00, six
    // bytes.
    std::vector<std::uint8_t> bytes;
    for (const char c : ascii) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Little-endian, as REG_DWORD is stored: 25 gives 19 00 00 00.
std::vector<std::uint8_t> dword(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The checked-in entry for the usual install directory: one value a line, "name type data".
std::vector<RegistryValue> expected_entry(std::uint32_t estimated_size) {
    // The placeholder is filled in before parsing. For a line "Name REG_DWORD 25", the name runs
    // to the first space and the type to the second; the data is the rest and may itself contain
    // spaces.
    const std::string text =
        golden::read("uninstall_entry.txt", {{"@ESTIMATED_SIZE@", std::to_string(estimated_size)}});
    std::vector<RegistryValue> values;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still parsed. A final newline ends the loop, because
        // start then reaches the text's size.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t name_end = line.find(' ');
        // With no first space, type_end stays npos, the type is empty, and the line is reported as
        // not a value.
        const std::size_t type_end = name_end == std::string::npos ? name_end : line.find(' ', name_end + 1);
        const std::string type =
            type_end == std::string::npos ? "" : line.substr(name_end + 1, type_end - name_end - 1);
        const std::string data = type_end == std::string::npos ? "" : line.substr(type_end + 1);
        if (type == "REG_SZ")
            values.push_back({line.substr(0, name_end), REG_SZ, sz(data)});
        else if (type == "REG_DWORD" && !data.empty() && data.find_first_not_of("0123456789") == std::string::npos)
            values.push_back(
                {line.substr(0, name_end), REG_DWORD, dword(static_cast<std::uint32_t>(std::stoul(data)))});
        else
            ADD_FAILURE() << "not a value: " << line;
    }
    return values;
}

// SCOPED_TRACE names the value in any failure. The ASSERT leaves only this helper, so the caller
// goes on to the next value.
void expect_value(const std::optional<RegistryValue>& actual, const RegistryValue& expected) {
    SCOPED_TRACE(expected.name);
    ASSERT_TRUE(actual);
    EXPECT_EQ(actual->name, expected.name);
    EXPECT_EQ(actual->type, expected.type);
    EXPECT_EQ(actual->data, expected.data);
}

TEST(UninstallEntry, WritesTwelveValuesInOrderWithTheirTypesAndData) {
    // Wine enumerates a key's values sorted by name, not in creation order, so the order is
    // taken from the calls themselves.
    SystemCallHook hook("RegSetValueExW", reinterpret_cast<void*>(&recording_set_value));
    SystemCallHook flush_hook("RegFlushKey", reinterpret_cast<void*>(&recording_flush_key));
    // Both functions must be imported where the hooks can catch them; otherwise nothing would be
    // recorded.
    ASSERT_TRUE(hook.imported() && flush_hook.imported());
    real_set_value = reinterpret_cast<decltype(&RegSetValueExW)>(hook.original());
    real_flush_key = reinterpret_cast<decltype(&RegFlushKey)>(flush_hook.original());

    BackgroundFlush flush;
    EXPECT_TRUE(write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 26'000'000, flush));
    // wait reports whether the flush that write_uninstall_entry started succeeded.
    EXPECT_TRUE(flush.wait());
    // The registry writes its hives lazily: the whole entry is flushed, once, after its last value.
    EXPECT_EQ(flushed_after, std::vector<std::size_t>{12});

    // 26,000,000 bytes / 1024 = 25,390 kilobytes; the remainder of 640 is dropped.
    const std::vector<RegistryValue> expected = expected_entry(26'000'000 / 1024);
    // Asserted before indexing set_calls by the expected entry's positions.
    ASSERT_EQ(set_calls.size(), 12u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect_value(set_calls[i], expected[i]);
    // The byte count of a string includes its terminator: "Quillon Host" is 12 units, 26 bytes.
    EXPECT_EQ(set_calls[0].data.size(), 26u);

    // The stored count must match too, so the key holds no value beyond the expected ones.
    EXPECT_EQ(stored_value_count(), expected.size());
    for (const RegistryValue& want : expected)
        expect_value(stored_value(want.name), want);
}

TEST(UninstallEntry, EstimatedSizeIsTheLow32BitsOfTheSizeInKilobytesRoundedDown) {
    // 26,214,400 bytes is 25,600 KB exactly. (5 << 42) + (7 << 10) + 1023 divides to (5 << 32) +
    // 7, whose low 32 bits are 7. UINT64_MAX / 1024 is 2^54 - 1, whose low 32 bits are all ones.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> cases = {
        {0, 0},
        {1023, 0},
        {1024, 1},
        {2047, 1},
        {26'214'400, 25'600},
        {(std::uint64_t{5} << 42) + (7 << 10) + 1023, 7},
        {UINT64_MAX, 0xFFFFFFFFu},
    };
    for (const auto& [size, kilobytes] : cases) {
        SCOPED_TRACE(size);
        // Every case writes the same key, so the later cases also check that each write replaces
        // EstimatedSize.
        BackgroundFlush flush;
        EXPECT_TRUE(write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, size, flush));
        expect_value(stored_value("EstimatedSize"), {"EstimatedSize", REG_DWORD, dword(kilobytes)});
    }
}

TEST(UninstallEntry, OverwritesAnEarlierEntryInPlaceAndKeepsForeignValues) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, to_wide(kKeyPath).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    auto put_sz = [&](const wchar_t* name, const wchar_t* text) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    };
    put_sz(L"Comments", L"left by an administrator");
    // A longer old text must be replaced whole, with no tail of it left behind.
    put_sz(L"DisplayVersion", L"1.4.9 with a much longer text than the new one");
    // A string in this name must come back as a REG_DWORD.
    put_sz(L"EstimatedSize", L"not a number");
    put_sz(L"UninstallString", L"C:\\Old\\uninstall.exe");
    RegCloseKey(key);

    BackgroundFlush flush;
    // 2047 bytes rounds down to 1 KB, matching expected_entry(1).
    EXPECT_TRUE(write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 2047, flush));

    // Four values existed before: thirteen afterwards means the three shared names were
    // overwritten and only Comments was added.
    EXPECT_EQ(stored_value_count(), 13u);
    for (const RegistryValue& want : expected_entry(1))
        expect_value(stored_value(want.name), want);
    expect_value(stored_value("Comments"), {"Comments", REG_SZ, sz("left by an administrator")});
}

TEST(UninstallEntry, AKeyThatCannotBeCreatedGetsNoValuesAndAFailedValueStopsNoOther) {
    {
        SystemCallHook create("RegCreateKeyExW", reinterpret_cast<void*>(&refusing_create_key));
        SystemCallHook set("RegSetValueExW", reinterpret_cast<void*>(&recording_set_value));
        ASSERT_TRUE(create.imported() && set.imported());
        real_set_value = reinterpret_cast<decltype(&RegSetValueExW)>(set.original());
        BackgroundFlush flush;
        const Status refused = write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 2047, flush);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, CodeKind::win32);
        EXPECT_EQ(refused.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
        // A failed create must not be followed by any attempt to set a value.
        EXPECT_TRUE(set_calls.empty());
    }
    // The refused create leaves no key, and so no values.
    EXPECT_EQ(stored_value_count(), 0u);

    SystemCallHook set("RegSetValueExW", reinterpret_cast<void*>(&recording_set_value));
    real_set_value = reinterpret_cast<decltype(&RegSetValueExW)>(set.original());
    refused_value = "Publisher";
    BackgroundFlush flush;
    const Status one_refused = write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 2047, flush);
    ASSERT_FALSE(one_refused);
    EXPECT_EQ(one_refused.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    // All twelve values are still attempted after Publisher fails, and the error returned is
    // Publisher's.
    EXPECT_EQ(set_calls.size(), 12u);
    EXPECT_EQ(stored_value_count(), 11u);
    EXPECT_FALSE(stored_value("Publisher"));
    // The last value of the checked-in entry is also the last set, so it shows that writing went
    // on after the refusal.
    expect_value(stored_value("Build"), expected_entry(1).back());
}

}  // namespace
}  // namespace quillon
