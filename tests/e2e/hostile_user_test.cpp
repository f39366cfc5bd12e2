// What an ordinary user can do to the setup program that runs with full rights: swap the file it
// runs from, point its environment at folders of their own, feed it text that forges log lines.
// Each case is the attack as the user would make it; the assertions are what must not happen.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "harness.h"

using namespace e2e;
using namespace std::chrono_literals;
using quillon::to_wide;
using quillon::UniqueHandle;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string kSetupCopy = "C:\\Program Files\\Quillon Host\\Quillon Host Setup.exe";
const std::string kShortcut = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk";
const std::string kStartLog = "C:\\fake-tools\\started.log";
const std::string kStandinLog = "C:\\ProgramData\\Quillon Host Standin\\host.log";
const std::string kDownloads = "C:\\users\\Public\\Downloads";
const std::string kDownloadedSetup = kDownloads + "\\Quillon-Host-Setup.exe";

bool same_bytes(const std::string& a, const std::string& b) {
    const auto x = read_file(a), y = read_file(b);
    return x && y && *x == *y;
}

// The task definitions are UTF-16LE with a byte-order mark; ASCII is enough to look for a path.
std::string ascii_of_utf16(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += bytes[i];
    return text;
}

// Starts a program with this process's environment, some variables replaced.
HANDLE start_with_environment(const std::string& program, const std::map<std::wstring, std::wstring>& replaced) {
    std::wstring block;
    const wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        const std::size_t equals = text.find(L'=', 1);
        bool replace = false;
        for (const auto& [name, value] : replaced)
            replace = replace || (equals == name.size() && CompareStringOrdinal(text.c_str(), static_cast<int>(equals),
                                                                                name.c_str(), -1, TRUE) == CSTR_EQUAL);
        if (!replace) block += text + L'\0';
    }
    FreeEnvironmentStringsW(const_cast<wchar_t*>(own));
    for (const auto& [name, value] : replaced)
        block += name + L"=" + value + L'\0';
    block += L'\0';

    std::wstring line = to_wide(quillon::build_command_line(program, {}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(to_wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// Starts the setup program from a user's Downloads folder and, while the install is held, renames
// the running program and lets `drop` put another file at its path; `ended` is how the install
// ended, with the boxes it showed.
void install_dropping_at_the_running_path(const std::function<bool(const std::string& path)>& drop, RunResult& ended) {
    pretend_webview2_present();
    // The setup program as a user downloaded it, into a folder the user can write.
    make_directories(kDownloads);
    ASSERT_TRUE(CopyFileW(to_wide(setup_exe()).c_str(), to_wide(kDownloadedSetup).c_str(), FALSE));
    // A running host makes the install stop it first; the stand-in taskkill then holds the
    // install there until the swap is done.
    make_directories("C:\\Elsewhere");
    ASSERT_TRUE(
        CopyFileW(to_wide(windows_path(QUILLON_START_RECORDER)).c_str(), L"C:\\Elsewhere\\Quillon Host.exe", FALSE));
    UniqueHandle host(start("C:\\Elsewhere\\Quillon Host.exe", {}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(wait_until([] { return running(L"Quillon Host.exe") == 1; }, 20s));
    write_file("C:\\fake-tools\\taskkill.hold", "");

    UniqueHandle install(start(kDownloadedSetup, {}));
    ASSERT_TRUE(install);
    ASSERT_TRUE(wait_until([] { return !tool_calls("taskkill").empty(); }, 60s));
    // The running program can be renamed, and the freed name taken by another file.
    const bool swapped = MoveFileW(to_wide(kDownloadedSetup).c_str(), to_wide(kDownloads + "\\renamed.exe").c_str()) &&
                         drop(kDownloadedSetup);
    DeleteFileW(L"C:\\fake-tools\\taskkill.hold");
    ASSERT_TRUE(swapped);
    ended = wait_for(install.get(), {.timeout = 120s});
}

// What a setup program that cannot copy itself must leave: a failed install, reported, that
// registered nothing naming a setup copy that is not there.
void expect_failed_before_registering(const RunResult& ended, const std::string& why) {
    const std::string text = "Couldn't copy the setup program: " + why;
    EXPECT_EQ(ended.exit_code, 1u);
    ASSERT_EQ(ended.boxes.size(), 1u);
    EXPECT_EQ(ended.boxes[0].text, text);
    EXPECT_EQ(ended.boxes[0].icon, MessageBoxSeen::Icon::error);
    EXPECT_THAT(update_log(), ElementsAre("setup failed: " + text));
    EXPECT_FALSE(exists(kSetupCopy));
    EXPECT_FALSE(exists(install_dir() + "\\Quillon Host Setup.new"));
    EXPECT_FALSE(registry_key_exists(HKEY_LOCAL_MACHINE,
                                     "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon Host"));
    EXPECT_TRUE(tool_calls("schtasks").empty()) << "the update task was registered";
    EXPECT_TRUE(tool_calls("netsh").empty()) << "the firewall rule was set";
}

}  // namespace

// Whoever can write the folder the setup program was started from can swap it while it runs: the
// install must not vouch for a file that is not the program, nor name a setup copy it never made.
TEST(HostileUser, RenamesTheRunningSetupAndDropsAnotherFileAtItsPathDuringAnInstall) {
    RunResult ended;
    ASSERT_NO_FATAL_FAILURE(install_dropping_at_the_running_path(
        [](const std::string& path) {
            return CopyFileW(L"C:\\windows\\system32\\netsh.exe", to_wide(path).c_str(), TRUE) != FALSE;
        },
        ended));
    expect_failed_before_registering(ended, kDownloadedSetup + " is not the program that is running");
}

namespace {

// The genuine program's layout, read from its headers as the loader reads them, so that each
// change lands on the place it names whatever the link made of the program.
struct Section {
    std::string name;
    std::uint32_t rva = 0, virtual_size = 0, raw = 0, raw_size = 0;
};

struct Layout {
    std::size_t optional_header = 0;
    std::uint64_t image_base = 0;
    std::uint64_t size_of_image = 0;
    std::vector<Section> sections;
};

std::uint64_t read_le(const std::string& file, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size && at + i < file.size(); ++i)
        value |= std::uint64_t{static_cast<std::uint8_t>(file[at + i])} << (8 * i);
    return value;
}

std::optional<Layout> layout_of(const std::string& file) {
    if (file.size() < 0x40 || file.compare(0, 2, "MZ") != 0) return std::nullopt;
    const std::size_t nt = read_le(file, 0x3C, 4);
    if (nt + 24 > file.size() || file.compare(nt, 4, std::string("PE\0\0", 4)) != 0) return std::nullopt;
    Layout layout;
    layout.optional_header = nt + 24;
    if (read_le(file, layout.optional_header, 2) != 0x20B) return std::nullopt;
    layout.image_base = read_le(file, layout.optional_header + 24, 8);
    layout.size_of_image = read_le(file, layout.optional_header + 56, 4);
    const std::size_t count = read_le(file, nt + 6, 2);
    const std::size_t table = layout.optional_header + read_le(file, nt + 20, 2);
    if (table + 40 * count > file.size()) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = table + 40 * i;
        Section section;
        section.name = std::string(file.data() + at, 8).c_str();
        section.virtual_size = static_cast<std::uint32_t>(read_le(file, at + 8, 4));
        section.rva = static_cast<std::uint32_t>(read_le(file, at + 12, 4));
        section.raw_size = static_cast<std::uint32_t>(read_le(file, at + 16, 4));
        section.raw = static_cast<std::uint32_t>(read_le(file, at + 20, 4));
        layout.sections.push_back(section);
    }
    return layout;
}

const Section* section_named(const Layout& layout, std::string_view name) {
    for (const Section& section : layout.sections)
        if (section.name == name) return &section;
    return nullptr;
}

// The file offset of an image address, when it lies in a section's file bytes.
std::optional<std::size_t> offset_of(const Layout& layout, std::uint64_t rva) {
    for (const Section& section : layout.sections)
        if (rva >= section.rva && rva < std::uint64_t{section.rva} + std::min(section.virtual_size, section.raw_size))
            return section.raw + (rva - section.rva);
    return std::nullopt;
}

// Address and size of a data directory entry.
std::pair<std::uint32_t, std::uint32_t> directory(const std::string& file, const Layout& layout, int index) {
    const std::size_t at = layout.optional_header + 112 + 8 * index;
    return {static_cast<std::uint32_t>(read_le(file, at, 4)), static_cast<std::uint32_t>(read_le(file, at + 4, 4))};
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string where(const std::string& what, std::size_t offset, const Layout& layout) {
    std::string section = "the headers";
    for (const Section& s : layout.sections)
        if (offset >= s.raw && offset < std::size_t{s.raw} + s.raw_size) section = s.name;
    return what + " in " + section + " at file offset " + hex(offset);
}

// The file offsets of the DLL names that a descriptor table lists, one descriptor of `stride`
// bytes after another up to the all-zero one; `name_of` gives a descriptor's name address.
std::vector<std::size_t> dll_names(const std::string& file, const Layout& layout, int index, std::size_t stride,
                                   const std::function<std::uint64_t(std::size_t descriptor)>& name_of) {
    std::vector<std::size_t> names;
    const auto [rva, size] = directory(file, layout, index);
    const std::optional<std::size_t> table = offset_of(layout, rva);
    if (!table || size == 0) return names;
    for (std::size_t at = *table; at + stride <= file.size(); at += stride) {
        if (file.find_first_not_of('\0', at) >= at + stride) break;
        if (const std::optional<std::size_t> name = offset_of(layout, name_of(at))) names.push_back(*name);
    }
    return names;
}

std::vector<std::size_t> imported_dll_names(const std::string& file, const Layout& layout) {
    return dll_names(file, layout, 1, 20, [&](std::size_t at) { return read_le(file, at + 12, 4); });
}

std::string c_string_at(const std::string& file, std::size_t at) {
    const std::size_t end = file.find('\0', at);
    return file.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool is_dll_name(const std::string& name) {
    return name.size() > 4 && name.size() < 64 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; }) &&
           CompareStringOrdinal(to_wide(name.substr(name.size() - 4)).c_str(), -1, L".dll", -1, TRUE) == CSTR_EQUAL;
}

std::vector<std::size_t> delay_imported_dll_names(const std::string& file, const Layout& layout) {
    // Attribute bit 0 set: the descriptor holds image addresses; clear: virtual addresses.
    const auto name_of = [&](std::size_t at) {
        const std::uint64_t name = read_le(file, at + 4, 4);
        return read_le(file, at, 4) & 1 ? name : name - layout.image_base;
    };
    if (directory(file, layout, 13).second != 0) return dll_names(file, layout, 13, 32, name_of);
    // This linker leaves the directory entry empty: the descriptors sit among the code, reached
    // only through the delay-load stubs. They are found by their form: image addresses, a DLL
    // name, and a module handle, an address table and a name table inside the image.
    std::vector<std::size_t> names;
    for (const Section& section : layout.sections) {
        const std::size_t end = section.raw + std::min(section.virtual_size, section.raw_size);
        for (std::size_t at = section.raw; at + 32 <= end; at += 4) {
            if (read_le(file, at, 4) != 1) continue;
            const std::optional<std::size_t> name = offset_of(layout, name_of(at));
            if (!name || !is_dll_name(c_string_at(file, *name))) continue;
            bool inside = true;
            for (const std::size_t field : {8, 12, 16}) {
                const std::uint64_t rva = read_le(file, at + field, 4);
                inside = inside && rva != 0 && rva < layout.size_of_image;
            }
            if (inside) names.push_back(*name);
        }
    }
    return names;
}

// Replaces one letter of a DLL name: the program would load a library of the user's choosing.
std::optional<std::string> change_a_dll_name(std::string& file, const Layout& layout,
                                             const std::vector<std::size_t>& names, const std::string& what) {
    if (names.empty()) return std::nullopt;
    const std::size_t at = names.front();
    const std::string name = c_string_at(file, at);
    file[at] = file[at] == 'Q' ? 'R' : 'Q';
    return where(what + " \"" + name + "\" made \"" + c_string_at(file, at) + "\"", at, layout);
}

// The section's raw bytes past its loaded size, which the loader never maps.
bool has_slack(const Section& section) {
    return section.raw_size > section.virtual_size;
}

// A change to the genuine program's bytes; says what it changed where, or nothing when the place
// is not in the program.
using Change = std::function<std::optional<std::string>(std::string& program, const Layout& layout)>;

std::optional<std::string> change_an_import(std::string& file, const Layout& layout) {
    std::vector<std::size_t> names = imported_dll_names(file, layout);
    std::stable_partition(names.begin(), names.end(), [&](std::size_t at) {
        return CompareStringOrdinal(to_wide(c_string_at(file, at)).c_str(), -1, L"KERNEL32.dll", -1, TRUE) ==
               CSTR_EQUAL;
    });
    return change_a_dll_name(file, layout, names, "imported DLL");
}

std::optional<std::string> change_a_delay_import(std::string& file, const Layout& layout) {
    return change_a_dll_name(file, layout, delay_imported_dll_names(file, layout), "delay-imported DLL");
}

// A name longer than the path that replaces it, so that the path ends in a NUL inside the name.
std::optional<std::string> make_a_delay_import_a_path(std::string& file, const Layout& layout) {
    constexpr std::string_view kPath = "C:\\u\\x.dll";
    for (const std::size_t at : delay_imported_dll_names(file, layout)) {
        const std::string name = c_string_at(file, at);
        if (name.size() <= kPath.size()) continue;
        file.replace(at, name.size(), std::string(kPath) + std::string(name.size() - kPath.size(), '\0'));
        return where("delay-imported DLL \"" + name + "\" made \"" + std::string(kPath) + "\"", at, layout);
    }
    return std::nullopt;
}

std::optional<std::string> change_a_pointer(std::string& file, const Layout& layout, std::size_t at,
                                            const std::string& what) {
    const std::uint64_t pointer = read_le(file, at, 8);
    if (pointer == 0) return std::nullopt;
    file[at] = static_cast<char>(file[at] ^ 0x10);
    return where(what + " " + hex(pointer) + " made " + hex(read_le(file, at, 8)), at, layout);
}

std::optional<std::string> change_a_tls_callback(std::string& file, const Layout& layout) {
    const auto [rva, size] = directory(file, layout, 9);
    const std::optional<std::size_t> tls = offset_of(layout, rva);
    if (!tls || size < 40) return std::nullopt;
    const std::optional<std::size_t> callbacks = offset_of(layout, read_le(file, *tls + 24, 8) - layout.image_base);
    if (!callbacks) return std::nullopt;
    return change_a_pointer(file, layout, *callbacks, "the first TLS callback");
}

// A pointer in .CRT other than the TLS callbacks: the C runtime's start-up and exit lists.
std::optional<std::string> change_a_crt_pointer(std::string& file, const Layout& layout) {
    const Section* crt = section_named(layout, ".CRT");
    if (!crt) return std::nullopt;
    std::string probe = file;
    const std::optional<std::string> tls = change_a_tls_callback(probe, layout);
    for (std::size_t at = crt->raw; at + 8 <= crt->raw + std::min(crt->virtual_size, crt->raw_size); at += 8)
        if (read_le(file, at, 8) != 0 && probe.compare(at, 8, file, at, 8) == 0)
            return change_a_pointer(file, layout, at, "a .CRT pointer");
    return std::nullopt;
}

std::optional<std::string> change_a_data_byte(std::string& file, const Layout& layout) {
    const Section* data = section_named(layout, ".data");
    if (!data || std::min(data->virtual_size, data->raw_size) == 0) return std::nullopt;
    const std::size_t at = data->raw + std::min(data->virtual_size, data->raw_size) / 2;
    file[at] = static_cast<char>(file[at] ^ 0x01);
    return where("the middle byte of .data", at, layout);
}

// The manifest: the one resource of type 24, its first name and its first language.
std::optional<std::string> change_the_manifest(std::string& file, const Layout& layout) {
    const auto [root_rva, size] = directory(file, layout, 2);
    const std::optional<std::size_t> root = offset_of(layout, root_rva);
    if (!root || size == 0) return std::nullopt;
    // The entry of `id` (any, when none) in the directory at `table`; subdirectories and data
    // entries are at offsets from the root.
    const auto entry = [&](std::size_t table, std::optional<std::uint32_t> id) -> std::optional<std::uint32_t> {
        const std::size_t count = read_le(file, table + 12, 2) + read_le(file, table + 14, 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = table + 16 + 8 * i;
            if (!id || read_le(file, at, 4) == *id) return static_cast<std::uint32_t>(read_le(file, at + 4, 4));
        }
        return std::nullopt;
    };
    std::optional<std::uint32_t> next = entry(*root, 24);
    for (int level = 0; level < 2 && next && (*next & 0x80000000u); ++level)
        next = entry(*root + (*next & 0x7FFFFFFFu), std::nullopt);
    if (!next || (*next & 0x80000000u)) return std::nullopt;
    const std::size_t data_entry = *root + *next;
    const std::optional<std::size_t> manifest = offset_of(layout, read_le(file, data_entry, 4));
    const std::size_t manifest_size = read_le(file, data_entry + 4, 4);
    if (!manifest) return std::nullopt;
    const std::size_t at = file.find("asInvoker", *manifest);
    if (at == std::string::npos || at + 9 > *manifest + manifest_size) return std::nullopt;
    file[at + 2] = 'X';
    return where("the manifest's \"asInvoker\" made \"" + file.substr(at, 9) + "\"", at, layout);
}

std::optional<std::string> change_the_dos_stub(std::string& file, const Layout& layout) {
    const std::size_t at = file.find("This program cannot be run in DOS mode");
    if (at == std::string::npos || at >= read_le(file, 0x3C, 4)) return std::nullopt;
    file[at] = 't';
    return where("the DOS stub's \"This program cannot be run in DOS mode\" made \"t...\"", at, layout);
}

// A header byte given by its offset in the optional header.
Change change_the_optional_header(std::size_t field, const std::string& what) {
    return [field, what](std::string& file, const Layout& layout) -> std::optional<std::string> {
        const std::size_t at = layout.optional_header + field;
        const std::uint8_t before = static_cast<std::uint8_t>(file[at]);
        file[at] = static_cast<char>(before + 1);
        return where(what + " " + hex(before) + " made " + hex(before + 1u), at, layout);
    };
}

Change change_the_slack_of(const std::string& name) {
    return [name](std::string& file, const Layout& layout) -> std::optional<std::string> {
        const Section* section = section_named(layout, name);
        if (!section || !has_slack(*section)) return std::nullopt;
        const std::size_t at = section->raw + section->raw_size - 1;
        file[at] = static_cast<char>(file[at] ^ 0x5A);
        return where("the last byte of the slack of " + name + " (" +
                         std::to_string(section->raw_size - section->virtual_size) + " bytes)",
                     at, layout);
    };
}

std::optional<std::string> sign_with_authenticode(std::string& file, const Layout& layout) {
    const std::optional<std::string> signed_copy = read_file(windows_path(QUILLON_SIGNED_SETUP));
    if (!signed_copy || signed_copy->size() <= file.size()) return std::nullopt;
    const std::size_t original_size = file.size();
    file = *signed_copy;
    const auto [table, size] = directory(file, layout, 4);
    if (size == 0 || table < original_size) return std::nullopt;
    return "the signed program, its certificate table at file offset " + hex(table) + " (" + std::to_string(size) +
           " bytes)";
}

// The slot that holds the program's digest of itself, found through the link map as the build
// named it, not by the rules of the check under test.
std::optional<std::size_t> digest_slot(const Layout& layout) {
    const std::optional<std::string> map = read_file(windows_path(QUILLON_BUILD_DIR "/Quillon-Host-Setup.map"));
    if (!map) return std::nullopt;
    for (std::size_t at = map->find("quillon_program_digest"); at != std::string::npos;
         at = map->find("quillon_program_digest", at + 1)) {
        const std::size_t line = map->rfind('\n', at) + 1;
        const std::size_t address = map->find_first_not_of(' ', line);
        if (map->compare(address, 2, "0x") != 0) continue;
        const std::uint64_t va = std::stoull(map->substr(address + 2, 16), nullptr, 16);
        return offset_of(layout, va - layout.image_base);
    }
    return std::nullopt;
}

// The slot counts as zeros in the digest: only its holding the digest tells another file there.
std::optional<std::string> change_the_slot(std::string& file, const Layout& layout) {
    const std::optional<std::size_t> slot = digest_slot(layout);
    if (!slot) return std::nullopt;
    const std::size_t at = *slot + 10;
    file[at] = static_cast<char>(file[at] ^ 0x20);
    return where("a byte of the slot holding the program's digest", at, layout);
}

void put_le(std::string& file, std::size_t at, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        file[at + i] = static_cast<char>(value >> (8 * i));
}

// Megabytes of the user's choosing carried along as a well-formed certificate table, with another
// checksum as signing would write: the code is the program's, the file is not.
std::optional<std::string> append_junk_as_a_certificate_table(std::string& file, const Layout& layout) {
    constexpr std::size_t kJunk = 4 << 20;
    file.resize((file.size() + 7) & ~std::size_t{7}, '\0');
    const std::size_t table = file.size();
    file.resize(table + 8 + kJunk, 'J');
    put_le(file, table, 8 + kJunk, 4);
    put_le(file, table + 4, 0x0200, 2);  // revision 2.0
    put_le(file, table + 6, 2, 2);       // PKCS#7 signed data
    put_le(file, layout.optional_header + 112 + 8 * 4, table, 4);
    put_le(file, layout.optional_header + 112 + 8 * 4 + 4, 8 + kJunk, 4);
    file[layout.optional_header + 64] = static_cast<char>(file[layout.optional_header + 64] ^ 0x01);
    return std::to_string(kJunk) + " bytes appended as a certificate table at file offset " + hex(table) +
           ", and another checksum";
}

struct Drop {
    std::string name;
    Change change;
    // Kept as the setup copy; every other drop is refused.
    bool kept = false;
};

void PrintTo(const Drop& drop, std::ostream* out) {
    *out << drop.name;
}

std::vector<Drop> drops() {
    std::vector<Drop> table = {
        {"AnImportedDllName", change_an_import},
        {"ADelayImportedDllName", change_a_delay_import},
        {"ADelayImportedDllNameMadeAPath", make_a_delay_import_a_path},
        {"ATlsCallback", change_a_tls_callback},
        {"APointerInCrt", change_a_crt_pointer},
        {"AByteOfData", change_a_data_byte},
        {"TheManifest", change_the_manifest},
        {"TheDosStub", change_the_dos_stub},
        {"TheMajorImageVersion", change_the_optional_header(44, "MajorImageVersion")},
        // Either side of the fields the digest leaves out.
        {"TheSubsystemAfterTheChecksum", change_the_optional_header(68, "Subsystem")},
        {"TheByteBeforeTheCertificateEntry",
         change_the_optional_header(112 + 8 * 4 - 1, "the exception table size's top byte")},
        {"TheByteAfterTheCertificateEntry",
         change_the_optional_header(112 + 8 * 5, "the relocation table address's low byte")},
        {"TheDigestSlot", change_the_slot},
        {"JunkAppendedAsACertificateTable", append_junk_as_a_certificate_table},
    };
    // One case for each section that has slack in this build.
    if (const auto program = read_file(setup_exe()))
        if (const std::optional<Layout> layout = layout_of(*program))
            for (const Section& section : layout->sections)
                if (has_slack(section)) {
                    std::string name;
                    for (const char c : section.name)
                        if (std::isalnum(static_cast<unsigned char>(c)))
                            name += name.empty() ? static_cast<char>(std::toupper(c)) : c;
                    table.push_back({"TheSlackOf" + name, change_the_slack_of(section.name)});
                }
    table.push_back(
        {"Nothing", [](std::string&, const Layout&) { return std::optional<std::string>("nothing"); }, true});
    table.push_back({"OnlyAnAuthenticodeSignature", sign_with_authenticode, true});
    return table;
}

bool put_new_file(const std::string& path, const std::string& bytes) {
    UniqueHandle file(
        CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

class HostileUserDrops : public testing::TestWithParam<Drop> {};

}  // namespace

// The user's file is the genuine program with one place changed, so that only its bytes can tell
// it from the program that runs; each case runs on a fresh machine.
TEST_P(HostileUserDrops, TheGenuineProgramWithOnePlaceChangedAtTheRunningPathDuringAnInstall) {
    std::optional<std::string> program = read_file(setup_exe());
    ASSERT_TRUE(program);
    const std::optional<Layout> layout = layout_of(*program);
    ASSERT_TRUE(layout) << "the genuine program is no 64-bit PE image";
    const std::optional<std::string> changed = GetParam().change(*program, *layout);
    ASSERT_TRUE(changed) << "the place to change is not in the program";
    RecordProperty("changed", *changed);
    std::printf("changed: %s\n", changed->c_str());

    RunResult ended;
    ASSERT_NO_FATAL_FAILURE(install_dropping_at_the_running_path(
        [&](const std::string& path) { return put_new_file(path, *program); }, ended));

    if (GetParam().kept) {
        EXPECT_EQ(ended.exit_code, 0u);
        EXPECT_TRUE(ended.boxes.empty());
        EXPECT_FALSE(exists(install_dir() + "\\Quillon Host Setup.new"));
        EXPECT_EQ(read_file(kSetupCopy), program) << "the dropped file is not the setup copy";
        EXPECT_THAT(update_log(), Each(Not(HasSubstr("copy"))));
    } else {
        expect_failed_before_registering(ended, kDownloadedSetup + " is not the program that is running");
    }
}

INSTANTIATE_TEST_SUITE_P(, HostileUserDrops, testing::ValuesIn(drops()),
                         [](const testing::TestParamInfo<Drop>& info) { return info.param.name; });

TEST(HostileUser, PointsTheLocationVariablesAtFoldersOfTheirOwn) {
    pretend_webview2_present();
    // Folders a user can write, laid out like the system's, with planted programs where the
    // setup program would start its tools and explorer from.
    const std::string own = "C:\\users\\Public\\Own";
    const std::string planted = windows_path(QUILLON_START_RECORDER);
    make_directories(own + "\\Windows\\System32");
    for (const char* tool : {"netsh.exe", "schtasks.exe", "taskkill.exe", "curl.exe", "cmd.exe"})
        ASSERT_TRUE(CopyFileW(to_wide(planted).c_str(), to_wide(own + "\\Windows\\System32\\" + tool).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(to_wide(planted).c_str(), to_wide(own + "\\Windows\\explorer.exe").c_str(), FALSE));
    make_directories(own + "\\Program Files");
    make_directories(own + "\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
    make_directories(own + "\\Temp");
    const std::map<std::wstring, std::wstring> variables = {
        {L"SystemRoot", to_wide(own + "\\Windows")},
        {L"windir", to_wide(own + "\\Windows")},
        {L"ProgramW6432", to_wide(own + "\\Program Files")},
        {L"ProgramFiles", to_wide(own + "\\Program Files")},
        {L"ProgramData", to_wide(own + "\\ProgramData")},
        {L"TEMP", to_wide(own + "\\Temp")},
        {L"TMP", to_wide(own + "\\Temp")},
    };
    // Both ways a user's settings reach an elevated run: the profile's environment and the
    // environment the program is started with.
    for (const auto& [name, value] : variables)
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", name.c_str(), REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    UniqueHandle install(start_with_environment(setup_exe(), variables));
    ASSERT_TRUE(install);
    EXPECT_EQ(wait_for(install.get(), {.timeout = 120s}).exit_code, 0u);

    // Install folder, setup copy and state folder.
    EXPECT_TRUE(exists(install_dir() + "\\Quillon Host.exe"));
    EXPECT_TRUE(same_bytes(kSetupCopy, setup_exe()));
    EXPECT_TRUE(exists(state_dir()));
    EXPECT_FALSE(exists(own + "\\Program Files\\Quillon Host"));
    EXPECT_FALSE(exists(own + "\\ProgramData\\Quillon Host"));
    // Tools: the system's ran, no planted one.
    EXPECT_EQ(tool_calls("netsh").size(), 2u);
    EXPECT_EQ(tool_calls("schtasks").size(), 1u);
    // Once the host is up, explorer has been started too.
    EXPECT_TRUE(
        wait_until([] { return read_file(kStandinLog).value_or("").find("started") != std::string::npos; }, 60s));
    EXPECT_THAT(read_file(kStartLog).value_or(""), Not(HasSubstr(own))) << "a planted program ran";
    // The task's program and the shortcut.
    ASSERT_EQ(recorded_task_files().size(), 1u);
    EXPECT_THAT(ascii_of_utf16(recorded_task_files()[0]), HasSubstr("<Command>\"" + kSetupCopy + "\"</Command>"));
    EXPECT_TRUE(exists(kShortcut));
    EXPECT_FALSE(exists(own + "\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk"));
}

namespace {

// The update tests' updater asks the tests' own server.
const std::string kHost(QUILLON_TEST_DOWNLOAD_HOST);
const std::string kFeedUrl = "https://" + kHost + "/download/windows/appcast.xml";

void serve_feed(const std::string& version, const std::string& url) {
    serve(kFeedUrl,
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
          "xmlns:sparkle=\"https://marrowby.com/xml-namespaces/appcast\">\n<channel>\n<item>\n"
          "<sparkle:version>5</sparkle:version>\n<sparkle:shortVersionString>" +
              version + "</sparkle:shortVersionString>\n<enclosure url=\"" + url +
              "\" length=\"10\" sparkle:edSignature=\"c2ln\" type=\"application/octet-stream\"/>\n</item>\n"
              "</channel>\n</rss>\n");
}

// The lines of updates.log as written, record prefix and all.
std::vector<std::string> raw_log_lines() {
    std::vector<std::string> lines;
    const std::string text = read_file(update_dir() + "\\updates.log").value_or("");
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(HostileUser, PutsLineBreaksAndOtherControlCharactersIntoTheFeed) {
    const std::string forged = "\r\n1700000000 build 4: installed";
    const struct {
        std::string version, url;
        std::vector<std::string> logged;
    } feeds[] = {
        {"2.0",
         "https://elsewhere.example/x" + forged,
         {"ignoring an update from https://elsewhere.example/x\\r\\n1700000000 build 4: installed"}},
        {"2.0" + forged + "\x1b[2J\x07\t\x7f\xc2\x85.",
         "https://" + kHost + "/download/x.exe" + forged,
         {"version 2.0\\r\\n1700000000 build 4: installed\\u001b[2J\\u0007\\t\\u007f\\u0085. (5) is available"}},
    };
    for (const auto& feed : feeds) {
        serve_feed(feed.version, feed.url);
        write_file(update_dir() + "\\updates.log", "");
        RunOptions options;
        options.capture_output = false;
        EXPECT_EQ(run(variant_setup_exe("updater4"), {"--update"}, options).exit_code, 0u);

        // One line per record, each line a record of this run.
        const std::vector<std::string> lines = raw_log_lines();
        std::vector<std::string> builds;
        const std::vector<std::string> records = update_log(&builds);
        ASSERT_GE(records.size(), feed.logged.size()) << feed.url;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_THAT(lines[i], Not(StartsWith("1700000000 "))) << "a forged record";
            EXPECT_THAT(lines[i], testing::MatchesRegex("\\d+ build 4: .*")) << lines[i];
        }
        for (std::size_t i = 0; i < feed.logged.size(); ++i)
            EXPECT_EQ(records[i], feed.logged[i]);
        // Past the announcement the download of the odd address fails, in one more record.
        if (records.size() > feed.logged.size()) {
            EXPECT_EQ(records.size(), feed.logged.size() + 1);
            EXPECT_THAT(records.back(), StartsWith("download failed: "));
        }
    }
}
