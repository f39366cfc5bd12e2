#include "debugged_run.h"

#include <cstring>
#include <cwctype>

#include "base/command_line.h"
#include "base/win/file_system_win.h"

namespace e2e {
namespace {

constexpr BYTE kBreakpoint = 0xCC;
constexpr DWORD kTrapFlag = 0x100;
constexpr DWORD64 kStatusDiskFull = 0xC000007F;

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

// Every way of starting a program ends in CreateProcessInternalW of the system's process
// library; every WriteFile in ntdll's NtWriteFile.
BYTE* system_function(const char* name) {
    for (const wchar_t* library : {L"kernelbase.dll", L"kernel32.dll", L"ntdll.dll"}) {
        HMODULE module = GetModuleHandleW(library);
        if (!module) continue;
        if (FARPROC entry = GetProcAddress(module, name)) return reinterpret_cast<BYTE*>(entry);
    }
    return nullptr;
}

std::wstring read_text(HANDLE process, DWORD64 address) {
    std::wstring text;
    wchar_t chunk[256];
    for (SIZE_T read = 0; address && text.size() < 32768; address += sizeof chunk) {
        if (!ReadProcessMemory(process, reinterpret_cast<void*>(address), chunk, sizeof chunk, &read)) break;
        const std::size_t length = wcsnlen(chunk, read / sizeof(wchar_t));
        text.append(chunk, length);
        if (length < read / sizeof(wchar_t) || read < sizeof chunk) break;
    }
    return text;
}

// The last part of the path of the file that `handle`, a handle of `process`, stands for; empty
// for what is no file (a console, a pipe) or a handle that is not valid.
std::wstring file_name(HANDLE process, DWORD64 handle) {
    HANDLE ours = nullptr;
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(handle), GetCurrentProcess(), &ours, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return {};
    quillon::UniqueHandle owned(ours);
    std::wstring path(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(ours, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_NT);
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path.substr(path.find_last_of(L"\\/") + 1);
}

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view start) {
    if (text.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::towlower(text[i]) != std::towlower(start[i])) return false;
    return true;
}

struct ThreadContext {
    quillon::UniqueHandle thread;
    CONTEXT context{};
};

std::optional<ThreadContext> thread_context(DWORD thread_id) {
    ThreadContext t;
    t.thread.reset(OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, thread_id));
    t.context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (!t.thread || !GetThreadContext(t.thread.get(), &t.context)) return std::nullopt;
    return t;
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
    // The system's libraries are all there once the loader has reached its own first breakpoint.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!loaded_ && !exit_code_ && std::chrono::steady_clock::now() < deadline)
        next(50);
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

bool DebuggedRun::prepare(Breakpoint& breakpoint, const char* function, std::string* why) {
    if (breakpoint.address) return true;
    BYTE* address = system_function(function);
    if (!address) {
        *why = std::string("the system's ") + function + " was not found";
        return false;
    }
    // System libraries sit at the same address in every process; the code there must be the same.
    BYTE ours[16], theirs[16];
    std::memcpy(ours, address, sizeof ours);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process_.get(), address, theirs, sizeof theirs, &read) || read != sizeof theirs ||
        std::memcmp(ours, theirs, sizeof ours) != 0) {
        *why = std::string("the program's ") + function + " is not where this one's is";
        return false;
    }
    breakpoint.address = address;
    breakpoint.replaced_byte = theirs[0];
    return true;
}

bool DebuggedRun::wanted(const Breakpoint& breakpoint) const {
    if (&breakpoint == &start_) return stop_at_start_;
    return !stop_write_name_.empty() || !failing_write_name_.empty();
}

// While a thread runs the instruction under a breakpoint, the breakpoint waits for it.
void DebuggedRun::set_wanted_breakpoints() {
    if (stepping_thread_) return;
    for (Breakpoint* breakpoint : {&start_, &write_}) {
        if (!breakpoint->address || breakpoint->set == wanted(*breakpoint)) continue;
        const BYTE value = breakpoint->set ? breakpoint->replaced_byte : kBreakpoint;
        if (patch_byte(process_.get(), breakpoint->address, value)) breakpoint->set = !breakpoint->set;
    }
}

bool DebuggedRun::stop_at_next_start(std::string* why) {
    if (!prepare(start_, "CreateProcessInternalW", why)) return false;
    stop_at_start_ = true;
    set_wanted_breakpoints();
    if (!start_.set && !stepping_thread_) {
        *why = "the breakpoint could not be written: error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

bool DebuggedRun::stop_at_write(std::wstring_view name_start, std::string* why) {
    if (!prepare(write_, "NtWriteFile", why)) return false;
    stop_write_name_ = name_start;
    set_wanted_breakpoints();
    if (!write_.set && !stepping_thread_) {
        *why = "the breakpoint could not be written: error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

bool DebuggedRun::fail_writes(std::wstring_view name_start, int nth, std::string* why) {
    if (!prepare(write_, "NtWriteFile", why)) return false;
    failing_write_name_ = name_start;
    writes_until_failing_ = nth;
    set_wanted_breakpoints();
    if (!write_.set && !stepping_thread_) {
        *why = "the breakpoint could not be written: error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

bool DebuggedRun::run_to_stop(std::chrono::milliseconds limit) {
    go_on();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        switch (next(50)) {
            case Event::stopped:
                return true;
            case Event::ended:
                return false;
            case Event::none:
                break;
        }
    }
    return false;
}

bool DebuggedRun::end_here() {
    if (!exit_code_) TerminateProcess(process_.get(), 1);
    return run_to_end(std::chrono::seconds(10)).has_value();
}

std::optional<DWORD> DebuggedRun::run_to_end(std::chrono::milliseconds limit) {
    stop_at_start_ = false;
    stop_write_name_.clear();
    if (!exit_code_) set_wanted_breakpoints();
    go_on();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
        if (next(50) == Event::stopped) go_on();
    }
    return exit_code_;
}

bool DebuggedRun::on_breakpoint(const DEBUG_EVENT& event, Breakpoint& hit) {
    std::optional<ThreadContext> t = thread_context(event.dwThreadId);
    if (!t) return false;
    CONTEXT& context = t->context;
    // The original instruction goes back, and the thread is to run it as if nothing had been there.
    patch_byte(process_.get(), hit.address, hit.replaced_byte);
    hit.set = false;
    context.Rip = reinterpret_cast<DWORD64>(hit.address);
    bool stop = false;
    if (&hit == &start_) {
        stop_at_start_ = false;
        // CreateProcessInternalW(token, application, command line, ...)
        stopped_start_ = read_text(process_.get(), context.R8);
        if (stopped_start_.empty()) stopped_start_ = read_text(process_.get(), context.Rdx);
        stop = true;
    } else {
        // NtWriteFile(file, event, apc, apc context, status block, buffer, length, offset, key)
        const std::wstring name = file_name(process_.get(), context.Rcx);
        if (!stop_write_name_.empty() && starts_with_ignoring_case(name, stop_write_name_)) {
            stop_write_name_.clear();
            stop = true;
        } else if (!failing_write_name_.empty() && starts_with_ignoring_case(name, failing_write_name_) &&
                   --writes_until_failing_ <= 0) {
            // Returns to the caller as the call returns on a full disk under Windows: the status in
            // RAX, the return address popped. Wine cannot be given a full disk, so the debugger
            // answers for the system.
            DWORD64 return_address = 0;
            SIZE_T read = 0;
            if (ReadProcessMemory(process_.get(), reinterpret_cast<void*>(context.Rsp), &return_address,
                                  sizeof return_address, &read) &&
                read == sizeof return_address) {
                context.Rax = kStatusDiskFull;
                context.Rip = return_address;
                context.Rsp += sizeof return_address;
                SetThreadContext(t->thread.get(), &context);
                ++failed_writes_;
                set_wanted_breakpoints();
                return false;
            }
        }
    }
    // Runs the one instruction with the trap flag, then the breakpoint goes back (on the single
    // step). Another thread passing meanwhile is not seen; the programs tested write from one.
    context.EFlags |= kTrapFlag;
    SetThreadContext(t->thread.get(), &context);
    stepping_thread_ = event.dwThreadId;
    return stop;
}

DebuggedRun::Event DebuggedRun::next(DWORD wait_ms) {
    if (pending_ || exit_code_) return exit_code_ ? Event::ended : Event::stopped;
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
            if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && event.dwThreadId == stepping_thread_) {
                if (std::optional<ThreadContext> t = thread_context(event.dwThreadId)) {
                    t->context.EFlags &= ~kTrapFlag;
                    SetThreadContext(t->thread.get(), &t->context);
                }
                stepping_thread_ = 0;
                set_wanted_breakpoints();
                break;
            }
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
                Breakpoint* hit = nullptr;
                for (Breakpoint* breakpoint : {&start_, &write_})
                    if (breakpoint->set && (at == breakpoint->address || at == breakpoint->address + 1))
                        hit = breakpoint;
                if (hit && on_breakpoint(event, *hit)) {
                    pending_ = event;
                    return Event::stopped;
                }
                // The loader's own first breakpoint is expected.
                loaded_ = true;
                break;
            }
            // Anything else is the program's business.
            status = DBG_EXCEPTION_NOT_HANDLED;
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
