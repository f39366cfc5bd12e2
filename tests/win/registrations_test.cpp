// The uninstall entry, the firewall rule and the update task, each run in a throwaway prefix
// with the recording fake netsh.exe and schtasks.exe in System32.
#include <windows.h>

#include <build_config.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/win/file_system_win.h"
#include "system_call_hook.h"
#include "win/install/update_task.h"
#include "base/paths.h"
#include "locations_win.h"
#include "win/install/uninstall_entry_win.h"
#include "win/install/firewall_win.h"
#include "win/install/update_task_win.h"

namespace quillon {
namespace {

using test_hooks::SystemCallHook;

constexpr std::string_view kInstallDir = "C:\\Program Files\\Quillon Host";
constexpr std::string_view kHostPath = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";
constexpr std::string_view kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";
// Folder where the fake tools keep their records; the trailing backslash lets a tool name and
// suffix be appended directly, as in "netsh.log" or "schtasks.exitcode".
constexpr std::string_view kRecords = "C:\\fake-tools\\";

std::optional<std::string> file_text(std::string_view path) {
    const auto bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Creates the parent folders first and ignores whether that worked; a failure shows up in the
// write's assertion instead.
void write_text(std::string_view path, std::string_view text) {
    const std::size_t cut = path.find_last_of('\\');
    create_directories(path.substr(0, cut));
    ASSERT_EQ(write_whole_file(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0u);
}

// The argument vectors a fake tool recorded, one per call (arguments separated by U+001F).
std::vector<std::vector<std::string>> tool_calls(std::string_view tool) {
    // Each line ending in a newline is one call; text after the last newline is not read. The last
    // piece of a line is always pushed, so "a\x1fb\n" gives {"a", "b"}, a line without a separator
    // gives one argument, and an empty line gives one empty argument.
    std::vector<std::vector<std::string>> calls;
    const auto text = file_text(std::string(kRecords) + std::string(tool) + ".log");
    if (!text) return calls;
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text->substr(start, end - start);
        std::vector<std::string> args;
        std::size_t a = 0;
        for (std::size_t sep; (sep = line.find('\x1f', a)) != std::string::npos; a = sep + 1)
            args.push_back(line.substr(a, sep - a));
        args.push_back(line.substr(a));
        calls.push_back(args);
    }
    return calls;
}

// The failing-tool cases below rely on the fake exiting with the decimal code written here.
void set_tool_exit_code(std::string_view tool, int code) {
    write_text(std::string(kRecords) + std::string(tool) + ".exitcode", std::to_string(code));
}

std::string updates_log_path() {
    return join_path(update_dir(), "updates.log");
}

// ---- Uninstall entry ----

struct RegistryValue {
    std::string name;
    DWORD type = REG_NONE;
    // Raw bytes as handed to or read from the registry, so strings are compared with their
    // UTF-16LE terminator included.
    std::vector<std::uint8_t> data;
};

// What the code handed RegSetValueExW, in call order; `refused` names a value to fail.
std::vector<RegistryValue> set_calls;
// Matched by name against each set call; a match returns ERROR_ACCESS_DENIED without reaching the
// registry.
std::string refused_value;
// Set from the hook's original before the code under test runs; recording_set_value forwards every
// unrefused call to it.
decltype(&RegSetValueExW) real_set_value = nullptr;

// The call is recorded before the refusal check, so set_calls counts attempts, refused ones
// included.
LSTATUS WINAPI recording_set_value(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    set_calls.push_back({from_wide(name), type, {data, data + size}});
    if (from_wide(name) == refused_value) return ERROR_ACCESS_DENIED;
    return real_set_value(key, name, reserved, type, data, size);
}

// Replaces RegCreateKeyExW and fails every call without touching its out-parameters.
LSTATUS WINAPI refusing_create_key(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*, PHKEY,
                                   LPDWORD) {
    return ERROR_ACCESS_DENIED;
}

// The stored values of the key, by name.
std::optional<RegistryValue> stored_value(std::string_view name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // A value larger than this buffer makes RegQueryValueExW fail with ERROR_MORE_DATA, which here
    // reads as absent; a missing key or value also gives nullopt.
    BYTE data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, to_wide(name).c_str(), nullptr, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return RegistryValue{std::string(name), type, {data, data + size}};
}

// Gives 0 when the key cannot be opened; RegQueryInfoKeyW's status is not checked, so on its
// failure count also stays 0.
std::size_t stored_value_count() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

// REG_SZ data as the registry must get it: UTF-16LE units and one terminating zero unit.
std::vector<std::uint8_t> sz(std::string_view ascii) {
    std::vector<std::uint8_t> bytes;
    for (const char c : ascii) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Little-endian, as REG_DWORD is stored: 25'600 (0x6400) gives {0x00, 0x64, 0x00, 0x00}.
std::vector<std::uint8_t> dword(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The twelve values in the order they must be set; estimated_size is already in kilobytes.
std::vector<RegistryValue> expected_entry(std::uint32_t estimated_size) {
    return {
        {"DisplayName", REG_SZ, sz("Quillon Host")},
        {"DisplayVersion", REG_SZ, sz(kVersion)},
        {"Publisher", REG_SZ, sz("Marrowby LLC")},
        {"URLInfoAbout", REG_SZ, sz("https://" + std::string(kDownloadHost) + "/")},
        {"DisplayIcon", REG_SZ, sz(kHostPath)},
        {"InstallLocation", REG_SZ, sz(kInstallDir)},
        {"UninstallString", REG_SZ, sz("\"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe\" --uninstall")},
        {"QuietUninstallString", REG_SZ,
         sz("\"C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe\" --uninstall --quiet")},
        {"EstimatedSize", REG_DWORD, dword(estimated_size)},
        {"NoModify", REG_DWORD, dword(1)},
        {"NoRepair", REG_DWORD, dword(1)},
        {"Build", REG_DWORD, dword(kBuildNumber)},
    };
}

// The ASSERT only returns from this helper, so a caller's loop still checks the remaining values.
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
    // Stops the case if the hook could not be placed, since otherwise set_calls would stay empty
    // and the test would say nothing.
    ASSERT_TRUE(hook.imported());
    real_set_value = reinterpret_cast<decltype(&RegSetValueExW)>(hook.original());

    write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 26'000'000);

    // 26'000'000 bytes divided by 1024 gives 25'390 kilobytes; the remainder of 640 bytes is
    // dropped.
    const std::vector<RegistryValue> expected = expected_entry(26'000'000 / 1024);
    ASSERT_EQ(set_calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect_value(set_calls[i], expected[i]);
    // The byte count of a string includes its terminator: "Quillon Host" is 12 units, 26 bytes.
    EXPECT_EQ(set_calls[0].data.size(), 26u);
    EXPECT_EQ(kBuildNumber, 4u);

    // The count guards against extra values that the per-name checks would miss.
    EXPECT_EQ(stored_value_count(), expected.size());
    for (const RegistryValue& want : expected)
        expect_value(stored_value(want.name), want);
}

TEST(UninstallEntry, EstimatedSizeIsTheLow32BitsOfTheSizeInKilobytesRoundedDown) {
    // In the large case, (5 << 42) / 1024 is 5 << 32, which falls outside the low 32 bits, and
    // 1023 rounds away, leaving 7. UINT64_MAX / 1024 is 2^54 - 1, whose low 32 bits are all ones.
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
        write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, size);
        expect_value(stored_value("EstimatedSize"), {"EstimatedSize", REG_DWORD, dword(kilobytes)});
    }
}

// The old entry has a longer DisplayVersion and a REG_SZ EstimatedSize; both must come out exactly
// as new, with the type changed too.
TEST(UninstallEntry, OverwritesAnEarlierEntryInPlaceAndKeepsForeignValues) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, to_wide(kUninstallKeyPath).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    auto put_sz = [&](const wchar_t* name, const wchar_t* text) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    };
    put_sz(L"Comments", L"left by an administrator");
    put_sz(L"DisplayVersion", L"1.4.9 with a much longer text than the new one");
    put_sz(L"EstimatedSize", L"not a number");
    put_sz(L"UninstallString", L"C:\\Old\\uninstall.exe");
    RegCloseKey(key);

    write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 2047);

    // Twelve values of the entry plus the foreign Comments, which must survive.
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
        // With key creation refused, RegSetValueExW must never be reached.
        write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 2047);
        EXPECT_TRUE(set_calls.empty());
    }
    EXPECT_EQ(stored_value_count(), 0u);

    SystemCallHook set("RegSetValueExW", reinterpret_cast<void*>(&recording_set_value));
    real_set_value = reinterpret_cast<decltype(&RegSetValueExW)>(set.original());
    // Refuses a value in the middle of the sequence to show that the values after it are still
    // set.
    refused_value = "Publisher";
    write_uninstall_entry(kHostPath, kInstallDir, kSetupCopy, 2047);
    // The first block recorded no calls, so these are this run's twelve attempts, the refused one
    // included.
    EXPECT_EQ(set_calls.size(), 12u);
    EXPECT_EQ(stored_value_count(), 11u);
    EXPECT_FALSE(stored_value("Publisher"));
    // Build is the last value set, so it being stored shows the refusal did not stop the sequence.
    expect_value(stored_value("Build"), {"Build", REG_DWORD, dword(kBuildNumber)});
}

// ---- Firewall rule ----

const std::vector<std::string> kDeleteRule = {"advfirewall", "firewall", "delete", "rule", "name=Quillon Host"};
const std::vector<std::string> kAddRule = {
    "advfirewall",
    "firewall",
    "add",
    "rule",
    "name=Quillon Host",
    "dir=in",
    "action=allow",
    "program=C:\\Program Files\\Quillon Host\\Quillon Host.exe",
    "enable=yes",
    "profile=private,domain",
    "description=Lets your paired phones and tablets connect to Quillon Host.",
};

// The fake only records, so two runs give four calls: the rule is deleted and then added each
// time, whether or not it existed.
TEST(FirewallRule, DeletesThenAddsTheRuleEveryTime) {
    EXPECT_EQ(firewall_delete_arguments(), kDeleteRule);
    set_firewall_rule(kHostPath);
    set_firewall_rule(kHostPath);
    const std::vector<std::vector<std::string>> expected = {kDeleteRule, kAddRule, kDeleteRule, kAddRule};
    EXPECT_EQ(tool_calls("netsh"), expected);
}

// With every netsh call exiting with 1, both calls are still made and no update log is created.
TEST(FirewallRule, AFailingNetshIsIgnored) {
    set_tool_exit_code("netsh", 1);
    set_firewall_rule(kHostPath);
    const std::vector<std::vector<std::string>> expected = {kDeleteRule, kAddRule};
    EXPECT_EQ(tool_calls("netsh"), expected);
    EXPECT_FALSE(path_exists(updates_log_path()));
}

// ---- Update task ----

const std::string kDefinitionPath = "C:\\Program Files\\Quillon Host\\Update\\Quillon Host Updates.xml";

TEST(UpdateTask, RegistersTheDefinitionFromTheUpdateFolderAndDeletesItAfterwards) {
    // Nothing of the install exists yet: the update folder is created for the definition.
    ASSERT_FALSE(path_exists(kInstallDir));
    // The definition folder lies under the install directory, which does not exist before this
    // call.
    register_update_task(kSetupCopy);

    const std::vector<std::vector<std::string>> expected = {
        {"/Create", "/TN", "Quillon Host Updates", "/XML", kDefinitionPath, "/F"}};
    EXPECT_EQ(tool_calls("schtasks"), expected);

    // The copy the fake schtasks kept is what it read: the document for this setup copy.
    const auto kept = file_text(std::string(kRecords) + "schtasks-1.xml");
    ASSERT_TRUE(kept);
    // The kept copy must match byte for byte the UTF-16LE text with a byte order mark of the
    // definition built for this setup copy.
    const std::vector<std::uint8_t> want = utf16le_with_bom(update_task_definition("Quillon Host Updates", kSetupCopy));
    EXPECT_EQ(*kept, std::string(want.begin(), want.end()));
    // The first four bytes are the UTF-16LE byte order mark followed by '<' as one UTF-16LE unit.
    EXPECT_EQ(kept->substr(0, 4), std::string("\xFF\xFE<\0", 4));

    // The definition is removed after registration, and a successful run writes no log line.
    EXPECT_FALSE(path_exists(kDefinitionPath));
    EXPECT_FALSE(path_exists(updates_log_path()));
}

TEST(UpdateTask, AFailingSchtasksIsLoggedAndTheDefinitionStillDeleted) {
    set_tool_exit_code("schtasks", 1);
    register_update_task(kSetupCopy);

    EXPECT_EQ(tool_calls("schtasks").size(), 1u);
    EXPECT_FALSE(path_exists(kDefinitionPath));
    const auto log = file_text(updates_log_path());
    ASSERT_TRUE(log);
    const std::string line = "build " + std::to_string(kBuildNumber) + ": couldn't register the update task\n";
    // Guards the tail comparison below against a log shorter than the expected line.
    ASSERT_GE(log->size(), line.size());
    EXPECT_EQ(log->substr(log->size() - line.size()), line);
    // A single newline means the failure is logged as exactly one line.
    EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), 1);
}

TEST(UpdateTask, AnUnwritableDefinitionMeansNoSchtasksAndNoLogLine) {
    // A folder in the definition's place makes the file impossible to create; the update folder
    // itself stays writable, so a log line would show up if one were written.
    ASSERT_EQ(create_directories(kDefinitionPath), 0u);
    // schtasks is set to fail, so running it would have left a log line; the empty record and the
    // missing log together show it was never started.
    set_tool_exit_code("schtasks", 1);
    register_update_task(kSetupCopy);

    EXPECT_TRUE(tool_calls("schtasks").empty());
    EXPECT_FALSE(path_exists(updates_log_path()));
}

}  // namespace
}  // namespace quillon
