// The rights check, shown by starting the setup program with a limited token under a small
// debugger that records every process it starts and ends each one at birth: under Wine a
// relaunch through "runas" never elevates, so it would otherwise relaunch for ever.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"
#include "harness.h"
#include "product/product.h"

using namespace e2e;

namespace {

// The command line of a process stopped at its creation event, read from its PEB.
std::string command_line_of(HANDLE process) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    // NtQueryInformationProcess is looked up in ntdll at run time; if it is missing or the query
    // fails, an empty string is returned, as it is when any later read fails.
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) return {};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    SIZE_T got = 0;
    // The two reads must come in this order: the PEB copied out of the child holds the address of
    // its process parameters, which the second read needs.
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got))
        return {};
    // CommandLine.Length counts bytes, not characters, so it is halved for the wide string: a
    // Length of 40 gives 20 characters.
    std::wstring text(parameters.CommandLine.Length / 2, L'\0');
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, text.data(), parameters.CommandLine.Length, &got))
        return {};
    return quillon::from_wide(text);
}

struct LimitedRun {
    DWORD exit_code = 0;
    std::vector<std::string> relaunches;  // command lines of the processes it started
    std::string output;
};

// Takes the token linked to this process's own, checks that it is the unelevated one, starts
// setup_exe() under it as a debuggee writing stdout and stderr into one pipe, then handles debug
// events until that first process exits.
LimitedRun run_limited(const std::vector<std::string>& args) {
    LimitedRun result;
    quillon::UniqueHandle own, limited;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.put()));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size));
    // The linked token's handle goes into a UniqueHandle, so it is closed when the function
    // returns.
    limited.reset(linked.LinkedToken);
    TOKEN_ELEVATION elevation{};
    GetTokenInformation(limited.get(), TokenElevation, &elevation, sizeof elevation, &size);
    EXPECT_EQ(elevation.TokenIsElevated, 0u) << "the linked token must be the limited one";

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    quillon::UniqueHandle read_end, write_end;
    CreatePipe(read_end.put(), write_end.put(), &inherit, 0);
    // Only the write end is handed to the child; the read end stays with this process.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    const std::string program = setup_exe();
    std::wstring line = quillon::to_wide(quillon::build_command_line(program, args));
    PROCESS_INFORMATION info{};
    // DEBUG_PROCESS makes this process the debugger of the setup program and of every process it
    // starts, so each relaunch arrives here as a creation event.
    if (!CreateProcessAsUserW(limited.get(), quillon::to_wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                              DEBUG_PROCESS, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "CreateProcessAsUserW failed: " << GetLastError();
        return result;
    }
    // This process's copy of the write end is closed, so that once the children have closed
    // theirs, ReadFile below reaches the end of the pipe instead of waiting for ever.
    write_end.reset();
    quillon::UniqueHandle first(info.hProcess), first_thread(info.hThread);

    for (bool running = true; running;) {
        DEBUG_EVENT event{};
        // Thirty seconds without an event ends the loop and the first process, so a hang fails the
        // test instead of stalling it.
        if (!WaitForDebugEvent(&event, 30000)) {
            ADD_FAILURE() << "no debug event within 30 s";
            TerminateProcess(first.get(), 1);
            break;
        }
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // Any process other than the first counts as a relaunch: its command line is
                // recorded and it is ended at birth, before it can relaunch again.
                if (event.dwProcessId != info.dwProcessId) {
                    result.relaunches.push_back(command_line_of(event.u.CreateProcessInfo.hProcess));
                    TerminateProcess(event.u.CreateProcessInfo.hProcess, 0);
                }
                // A debugger is given the image file handles of created processes and loaded DLLs
                // and must close them itself.
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                // Only the first process's exit ends the loop; the exit of an ended relaunch is
                // simply continued.
                if (event.dwProcessId == info.dwProcessId) {
                    result.exit_code = event.u.ExitProcess.dwExitCode;
                    running = false;
                }
                break;
            default:
                break;
        }
        // Breakpoints, such as the one the loader raises at start, are continued as handled; any
        // other exception goes back to the process as unhandled, so it meets its own handlers.
        const DWORD status = event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                                     event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                                 ? DBG_EXCEPTION_NOT_HANDLED
                                 : DBG_CONTINUE;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    // The output is read only after the first process has exited, from what is left waiting in the
    // pipe.
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got)
        result.output.append(buffer, got);
    return result;
}

}  // namespace

TEST(Rights, WithoutFullRightsItStartsItselfThroughRunasWithTheArgumentsAsReceived) {
    const LimitedRun r = run_limited({"--uninstall", "--quiet"});
    EXPECT_EQ(r.exit_code, 0u);
    // Exactly one relaunch is expected, since the first one was ended before it could start
    // another.
    ASSERT_EQ(r.relaunches.size(), 1u);
    // The same executable, with the arguments joined by blanks and not quoted again.
    EXPECT_NE(r.relaunches[0].find("Quillon-Host-Setup.exe"), std::string::npos) << r.relaunches[0];
    EXPECT_TRUE(r.relaunches[0].ends_with(" --uninstall --quiet")) << r.relaunches[0];
    // Nothing of the uninstall ran: no tool, no log.
    EXPECT_TRUE(tool_calls("taskkill").empty());
    EXPECT_TRUE(tool_calls("schtasks").empty());
    EXPECT_FALSE(exists(update_dir() + "\\updates.log"));
}

TEST(Rights, AnArgumentWithABlankIsPassedOnUnquoted) {
    const LimitedRun r = run_limited({"two words", "--quiet"});
    ASSERT_EQ(r.relaunches.size(), 1u);
    EXPECT_TRUE(r.relaunches[0].ends_with(" two words --quiet")) << r.relaunches[0];
}

TEST(Rights, PrintBuildNeedsNoRights) {
    const LimitedRun r = run_limited({"--quiet", "--print-build"});
    EXPECT_EQ(r.exit_code, 0u);
    // The whole output must be the build number alone, with nothing before or after it.
    EXPECT_EQ(r.output, std::to_string(quillon::kBuildNumber));
    EXPECT_TRUE(r.relaunches.empty());
}
