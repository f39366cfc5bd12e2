/*
 * Helpers for tests that drive programs under Wine: paths in the build tree are mapped onto drive
 * Z, and a program is either started and left to the caller (start, then wait_for) or run to its
 * end (run). Both paths meet in watch, which polls the process every 50 ms, drains the captured
 * pipe, and records and closes each message box the process shows. The box's icon is found by
 * comparing its pixels with the system error and information icons, or, when they cannot be read
 * across processes, what the screen shows. Small readers for files, environment, registry, the
 * update log and running processes sit beside these.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <thread>
#include <utility>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "shared/locations_win.h"
#include "test_files.h"

namespace e2e {

using quillon::from_wide;
using quillon::to_wide;
using quillon::UniqueHandle;

// Prefixes "Z:" and turns each '/' into '\\', so "/src/build" becomes "Z:\\src\\build"; no other
// character changes.
std::string windows_path(std::string_view linux_path) {
    std::string path = "Z:";
    for (char c : linux_path)
        path += c == '/' ? '\\' : c;
    return path;
}

std::string setup_exe() {
    return windows_path(QUILLON_BUILD_DIR "/Quillon-Host-Setup.exe");
}

// The build directory with the variant as a subfolder, e.g. variant "x" gives
// "...\\x\\Quillon-Host-Setup.exe".
std::string variant_setup_exe(std::string_view variant) {
    return windows_path(std::string(QUILLON_BUILD_DIR "/") + std::string(variant) + "/Quillon-Host-Setup.exe");
}

namespace {

// At most 4095 characters fit with the terminator; longer titles are cut, and only the returned
// length is converted, so no trailing zeros come along.
std::string window_text(HWND window) {
    wchar_t buffer[4096]{};
    const int length = GetWindowTextW(window, buffer, 4096);
    return from_wide(std::wstring_view(buffer, static_cast<std::size_t>(length)));
}

// Icon pixels, to tell the error icon from the information icon across processes.
std::vector<std::uint32_t> icon_pixels(HICON icon) {
    // Stays empty when there is no icon or its bitmaps cannot be read; classify_icon takes empty
    // as the sign to look at the screen instead.
    std::vector<std::uint32_t> pixels;
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return pixels;
    BITMAP bitmap{};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = bitmap.bmWidth;
        bmi.bmiHeader.biHeight = bitmap.bmHeight;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        // A positive height gives bottom-up rows; that is harmless because these pixels are only
        // compared with another icon read the same way.
        pixels.resize(static_cast<std::size_t>(bitmap.bmWidth * bitmap.bmHeight));
        HDC dc = GetDC(nullptr);
        if (!GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &bmi, DIB_RGB_COLORS)) pixels.clear();
        ReleaseDC(nullptr, dc);
    }
    // GetIconInfo hands back bitmaps the caller must delete, so both are freed on every path past
    // that call.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return pixels;
}

// The pixels of a bitmap, top row first, without the alpha byte.
std::vector<std::uint32_t> bitmap_pixels(HDC dc, HBITMAP bitmap, int width, int height) {
    // The negative height asks for top-down rows, and clearing the top byte makes a screen capture
    // and a drawn icon compare equal whatever alpha each carries. A failed read gives an empty
    // vector.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    if (!GetDIBits(dc, bitmap, 0, height, pixels.data(), &bmi, DIB_RGB_COLORS)) pixels.clear();
    for (auto& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// What the screen shows in a rectangle; `icon`, when given, is drawn instead over the colour
// of the rectangle's first pixel, the way a message box draws its icon on its background.
std::vector<std::uint32_t> rectangle_pixels(const RECT& rect, HICON icon = nullptr, std::uint32_t background = 0) {
    // Both cases render into a memory bitmap of the rectangle's size, so two calls on the same
    // rectangle give vectors of equal length that can be compared.
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (icon) {
        // The pixels come back as 0x00RRGGBB, so red is bits 16 to 23, e.g. 0x00FF8000 gives
        // RGB(255, 128, 0).
        HBRUSH brush = CreateSolidBrush(RGB(background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF));
        const RECT all{0, 0, width, height};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    } else {
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    }
    // GetDIBits needs the bitmap out of any device context, hence it is deselected before being
    // read.
    SelectObject(memory, old);
    auto pixels = bitmap_pixels(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Wine keeps an icon's bitmaps in the process that loaded it, so another process cannot read
// them (GetIconInfo fails): compare what the icon control shows on the screen with the system
// icons drawn here instead. The box may not be painted yet when first seen, so look a few times.
MessageBoxSeen::Icon icon_on_screen(HWND control) {
    RECT rect{};
    if (!GetWindowRect(control, &rect) || rect.right <= rect.left || rect.bottom <= rect.top)
        return MessageBoxSeen::Icon::other;
    // Up to 20 looks 50 ms apart, about a second. A match means the control shows exactly that
    // system icon at default size at its top-left corner; error is tried before information.
    for (int attempt = 0; attempt < 20; ++attempt, Sleep(50)) {
        const auto shown = rectangle_pixels(rect);
        if (shown.empty()) continue;
        for (auto [id, icon] : {std::pair{IDI_ERROR, MessageBoxSeen::Icon::error},
                                std::pair{IDI_INFORMATION, MessageBoxSeen::Icon::information}})
            if (rectangle_pixels(rect, LoadIconW(nullptr, id), shown[0]) == shown) return icon;
    }
    return MessageBoxSeen::Icon::other;
}

MessageBoxSeen::Icon classify_icon(HWND box) {
    // The first Static child with the SS_ICON style is taken; returning FALSE ends the enumeration
    // there.
    struct IconControl {
        HWND control = nullptr;
        HICON icon = nullptr;
    } found;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t cls[32]{};
            GetClassNameW(child, cls, 32);
            if (lstrcmpiW(cls, L"Static") != 0 || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
                return TRUE;
            auto* f = reinterpret_cast<IconControl*>(param);
            f->control = child;
            f->icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    const HICON shown = found.icon;
    // No icon control, or one with no icon set, counts as no icon at all.
    if (!shown) return MessageBoxSeen::Icon::none;
    const auto pixels = icon_pixels(shown);
    if (pixels.empty()) return icon_on_screen(found.control);
    if (pixels == icon_pixels(LoadIconW(nullptr, IDI_ERROR))) return MessageBoxSeen::Icon::error;
    if (pixels == icon_pixels(LoadIconW(nullptr, IDI_INFORMATION))) return MessageBoxSeen::Icon::information;
    return MessageBoxSeen::Icon::other;
}

std::string box_text(HWND box) {
    // The message text lives in the static control with the id 0xFFFF.
    HWND text = GetDlgItem(box, 0xFFFF);
    return text ? window_text(text) : std::string();
}

struct BoxSearch {
    DWORD process_id;
    HWND found = nullptr;
};

// The first visible top-level window of the dialog class "#32770" owned by the process; null when
// it shows none.
HWND find_box(DWORD process_id) {
    BoxSearch search{process_id};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<BoxSearch*>(param);
            wchar_t cls[32]{};
            GetClassNameW(window, cls, 32);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->process_id || lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Takes what the pipe holds now without waiting for more. Under Wine, children started without
// handle inheritance still get the standard handles, so a host the setup program started would
// keep the pipe open for ever: the run ends with the process, not with the pipe.
void take_available(HANDLE pipe, std::string* into) {
    // Reads exactly the count PeekNamedPipe reports, so ReadFile never blocks waiting for more; a
    // failed or empty read ends the loop.
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), available, &got, nullptr) || got == 0) return;
        into->append(chunk, 0, got);
    }
}

// Waits for `process` to end, reading `output` (when given) and every message box it shows.
void watch(HANDLE process, const RunOptions& options, HANDLE output, RunResult& result) {
    // On the deadline the process is ended with exit code 0xDEAD and given up to 5 s to go. Boxes
    // are handled only with close_boxes: each one is recorded before the optional delay and the
    // IDOK click.
    const DWORD process_id = GetProcessId(process);
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (WaitForSingleObject(process, 50) == WAIT_TIMEOUT) {
        if (output) take_available(output, &result.output);
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            TerminateProcess(process, 0xDEAD);
            WaitForSingleObject(process, 5000);
            break;
        }
        if (!options.close_boxes) continue;
        HWND box = find_box(process_id);
        if (!box) continue;
        MessageBoxSeen seen{window_text(box), box_text(box), classify_icon(box)};
        result.boxes.push_back(seen);
        if (options.box_delay.count()) Sleep(static_cast<DWORD>(options.box_delay.count()));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // Wait until this box is gone so it is not read twice.
        for (int i = 0; i < 200 && IsWindow(box); ++i)
            Sleep(25);
    }
    // The last drain after the loop picks up output written just before the process ended.
    GetExitCodeProcess(process, &result.exit_code);
    if (output) take_available(output, &result.output);
}

}  // namespace

// Starts without handle inheritance or a pipe; the thread handle is closed here, and the caller
// owns the returned process handle (nullptr on failure), e.g. for wait_for.
HANDLE start(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = to_wide(quillon::build_command_line(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(to_wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    // Both pipe ends are created inheritable, then the read end is made non-inheritable, so only
    // the write end reaches the child, as both its standard output and its standard error,
    // interleaved.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle read_end, write_end;
    if (options.capture_output) {
        CreatePipe(read_end.put(), write_end.put(), &inherit, 0);
        SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    }
    std::wstring line = to_wide(quillon::build_command_line(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (options.capture_output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write_end.get();
        startup.hStdError = write_end.get();
        startup.hStdInput = nullptr;
    }
    PROCESS_INFORMATION info{};
    // Handles are inherited only when capturing; otherwise the child gets none of this process's
    // inheritable handles.
    if (!CreateProcessW(to_wide(program).c_str(), line.data(), nullptr, nullptr, options.capture_output, 0, nullptr,
                        nullptr, &startup, &info)) {
        // A failed start reads as exit code 0xFFFFFFFF, with no output and no boxes.
        result.exit_code = 0xFFFFFFFF;
        return result;
    }
    UniqueHandle process(info.hProcess), thread(info.hThread);
    // Closes this process's copy of the write end, leaving it to the child; when nothing is
    // captured, the null read end makes watch skip the output.
    write_end.reset();

    watch(process.get(), options, read_end.get(), result);
    return result;
}

RunResult wait_for(HANDLE process, const RunOptions& options) {
    RunResult result;
    watch(process, options, nullptr, result);
    return result;
}

std::optional<std::string> read_file(std::string_view path) {
    return quillon::read_shared_file(path);
}

void make_directories(std::string_view path) {
    (void)quillon::create_directories(path);
}

// Parents are created from the text before the last '\\' only; '/' is not treated as a separator,
// and every failure is ignored.
void write_file(std::string_view path, std::string_view bytes) {
    const std::size_t cut = path.find_last_of('\\');
    if (cut != std::string_view::npos) (void)quillon::create_directories(path.substr(0, cut));
    (void)quillon::write_whole_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool exists(std::string_view path) {
    return quillon::path_exists(path);
}

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wide_name = to_wide(name);
    // The first call gives the size including the terminator, the second the length without it; a
    // length not below the first size means the value changed between the calls, which gives
    // nothing.
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    if (length == 0 || length >= needed) return std::nullopt;
    value.resize(length);
    return from_wide(value);
}

std::optional<std::string> registry_string(HKEY root, std::string_view key, std::string_view value) {
    wchar_t buffer[2048]{};
    // The buffer holds 2048 wide characters; a longer value makes the call fail, which gives
    // nothing. The size is in bytes with the terminator, so "abc" gives 8 and 8 / 2 - 1 = 3
    // characters.
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, to_wide(key).c_str(), to_wide(value).c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return from_wide(std::wstring_view(buffer, size / 2 ? size / 2 - 1 : 0));
}

// Only a REG_DWORD value is accepted; any other type gives nothing.
std::optional<DWORD> registry_dword(HKEY root, std::string_view key, std::string_view value) {
    DWORD data = 0, size = sizeof data;
    if (RegGetValueW(root, to_wide(key).c_str(), to_wide(value).c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

bool registry_key_exists(HKEY root, std::string_view key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, to_wide(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Names are read into 256 characters; a longer name makes RegEnumValueW fail, which ends the list
// there, as does the end of the values.
std::vector<std::string> registry_value_names(HKEY root, std::string_view key) {
    std::vector<std::string> names;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, to_wide(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumValueW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(from_wide(std::wstring_view(name, length)));
    }
    RegCloseKey(opened);
    return names;
}

// Fixed paths, not looked up on the machine.
std::string install_dir() {
    return "C:\\Program Files\\Quillon Host";
}
std::string state_dir() {
    return "C:\\ProgramData\\Quillon Host";
}
std::string update_dir() {
    return install_dir() + "\\Update";
}

// Each line is split at " build " and the next ": " after it: "x build 7: done" adds "7" to builds
// and "done" to the result. Lines lacking either part are kept whole and add no build, so builds
// can be shorter than the result. A trailing newline adds no empty line, and a '\r' stays in its
// line.
std::vector<std::string> update_log(std::vector<std::string>* builds) {
    std::vector<std::string> lines;
    const auto text = read_file(update_dir() + "\\updates.log");
    if (!text) return lines;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(start, end - start);
        const std::size_t build_at = line.find(" build ");
        const std::size_t colon = line.find(": ", build_at == std::string::npos ? 0 : build_at);
        if (build_at != std::string::npos && colon != std::string::npos) {
            if (builds) builds->push_back(line.substr(build_at + 7, colon - build_at - 7));
            lines.push_back(line.substr(colon + 2));
        } else {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// Counts processes whose executable name equals `image`, letter case ignored, in one snapshot.
int running(const std::wstring& image) {
    int count = 0;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry))
        if (lstrcmpiW(entry.szExeFile, image.c_str()) == 0) ++count;
    return count;
}

// `done` is asked at least once before the deadline is looked at, so a zero limit still succeeds
// when it already holds; later checks come 50 ms apart.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(50);
    }
    return true;
}

// Writes a REG_SZ "pv" value under this key in HKLM, its size including the terminator; ASSERT_EQ
// makes a failed write a fatal test failure that returns from this function.
void pretend_webview2_present() {
    const wchar_t value[] = L"120.0.2210.91";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
                              L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                              L"pv", REG_SZ, value, sizeof value),
              ERROR_SUCCESS);
}

}  // namespace e2e
