// Runs a command line to its end and prints the child's peak working set in KiB, twice: as the
// system reports it after the end (PeakWorkingSetSize) and as seen by sampling the working set
// every millisecond while it ran, since a compatibility layer may keep no peak of its own.
//
//   peak_memory.exe PROGRAM [ARGUMENTS...]      prints "peak_kib=N sampled_kib=M exit=E"
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

// Arguments are passed on as the standard Windows rules would read them back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

SIZE_T working_set(HANDLE process, bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    return peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_memory.exe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::wstring command_line;
    for (int i = 1; i < argc; ++i)
        command_line += (i > 1 ? L" " : L"") + quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        std::fprintf(stderr, "peak_memory: can't start the program (error %lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(info.hThread);
    SIZE_T sampled = 0;
    while (WaitForSingleObject(info.hProcess, 1) == WAIT_TIMEOUT) {
        const SIZE_T now = working_set(info.hProcess, false);
        if (now > sampled) sampled = now;
    }
    DWORD exit_code = 0;
    GetExitCodeProcess(info.hProcess, &exit_code);
    const SIZE_T peak = working_set(info.hProcess, true);
    CloseHandle(info.hProcess);
    std::printf("peak_kib=%zu sampled_kib=%zu exit=%lu\n", peak / 1024, sampled / 1024, exit_code);
    return 0;
}
