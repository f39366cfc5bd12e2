#include "debugged_run.h"

#include <cstring>

#include "base/command_line.h"
#include "base/win/file_system_win.h"

namespace e2e {
namespace {

constexpr BYTE kBreakpoint = 0xCC;

// Code pages are not writable; the protection is lifted for the one byte and put back.
bool patch_byte(HANDLE process, BYTE* address, BYTE value) {
    DWORD old_protection = 0;
    if (!VirtualProtectEx(process, address, 1, PAGE_EXECUTE_READWRITE, &old_protection)) return false;
    SIZE_T written = 0;
    const bool ok = WriteProcessMemory(process, address, &value, 1, &written) && written == 1;
    VirtualProtectEx(process, address, 1, old_protection, &old_protection);
    FlushInstructionCache(process, address, 1);
    return ok;
}

// Every way of starting a program ends in this one function of the system's process library.
BYTE* process_creation_entry() {
    for (const wchar_t* library : {L"kernelbase.dll", L"kernel32.dll"}) {
        HMODULE module = GetModuleHandleW(library);
        if (!module) continue;
        if (FARPROC entry = GetProcAddress(module, "CreateProcessInternalW")) return reinterpret_cast<BYTE*>(entry);
    }
    return nullptr;
}

}  // namespace

DebuggedRun::DebuggedRun(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = quillon::to_wide(quillon::build_command_line(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(quillon::to_wide(program).c_str(), line.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &info))
        return;
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
}

DebuggedRun::~DebuggedRun() {
    if (!process_ || exit_code_) return;
    TerminateProcess(process_.get(), 1);
    run_to_end(std::chrono::seconds(10));
}

bool DebuggedRun::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (next(50) != Event::none) return done();
    }
    return true;
}

bool DebuggedRun::stop_at_next_start(std::string* why) {
    start_address_ = process_creation_entry();
    if (!start_address_) {
        *why = "the system's process creation entry was not found";
        return false;
    }
    // System libraries sit at the same address in every process; the code there must be the same.
    BYTE ours[16], theirs[16];
    std::memcpy(ours, start_address_, sizeof ours);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process_.get(), start_address_, theirs, sizeof theirs, &read) || read != sizeof theirs ||
        std::memcmp(ours, theirs, sizeof ours) != 0) {
        *why = "the program's process creation entry is not where this one's is";
        return false;
    }
    replaced_byte_ = theirs[0];
    if (!patch_byte(process_.get(), start_address_, kBreakpoint)) {
        *why = "the breakpoint could not be written: error " + std::to_string(GetLastError());
        return false;
    }
    stop_set_ = true;
    return true;
}

bool DebuggedRun::run_to_start(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        switch (next(50)) {
            case Event::start_reached:
                return true;
            case Event::ended:
                return false;
            case Event::none:
                break;
        }
    }
    return false;
}

std::optional<DWORD> DebuggedRun::run_to_end(std::chrono::milliseconds limit) {
    if (stop_set_) {
        patch_byte(process_.get(), start_address_, replaced_byte_);
        stop_set_ = false;
    }
    go_on();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
        if (next(50) == Event::start_reached) go_on();
    }
    return exit_code_;
}

DebuggedRun::Event DebuggedRun::next(DWORD wait_ms) {
    if (pending_ || exit_code_) return exit_code_ ? Event::ended : Event::start_reached;
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, wait_ms)) return Event::none;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exit_code_ = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return Event::ended;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const auto* at = static_cast<BYTE*>(record.ExceptionAddress);
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && stop_set_ &&
                (at == start_address_ || at == start_address_ + 1)) {
                // The original instruction goes back, and the thread runs it as if nothing had been there.
                patch_byte(process_.get(), start_address_, replaced_byte_);
                stop_set_ = false;
                if (HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId)) {
                    CONTEXT context{};
                    context.ContextFlags = CONTEXT_CONTROL;
                    if (GetThreadContext(thread, &context) &&
                        context.Rip == reinterpret_cast<DWORD64>(start_address_) + 1) {
                        context.Rip = reinterpret_cast<DWORD64>(start_address_);
                        SetThreadContext(thread, &context);
                    }
                    CloseHandle(thread);
                }
                pending_ = event;
                return Event::start_reached;
            }
            // The loader's own first breakpoint is expected; anything else is the program's business.
            if (record.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        }
        default:
            break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    return Event::none;
}

void DebuggedRun::go_on() {
    if (!pending_) return;
    ContinueDebugEvent(pending_->dwProcessId, pending_->dwThreadId, DBG_CONTINUE);
    pending_.reset();
}

}  // namespace e2e
