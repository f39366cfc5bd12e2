#include "debugged_run.h"

#include <array>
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

// `handle`, a handle of `process`, as a handle of this one.
quillon::UniqueHandle duplicate(HANDLE process, DWORD64 handle) {
    HANDLE ours = nullptr;
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(handle), GetCurrentProcess(), &ours, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return {};
    return quillon::UniqueHandle(ours);
}

// The whole path of the file `handle` of `process` stands for, as "C:\...": empty for what is no
// file (a console, a pipe) or a handle that is not valid.
std::wstring file_path(HANDLE process, DWORD64 handle) {
    const quillon::UniqueHandle ours = duplicate(process, handle);
    if (!ours) return {};
    std::wstring path(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(ours.get(), path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
    return path;
}

// The last part of that path.
std::wstring file_name(HANDLE process, DWORD64 handle) {
    const std::wstring path = file_path(process, handle);
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// Where a write without an offset of its own lands: the end of the file for a handle that may only
// append, else the handle's position, which the duplicate shares.
std::uint64_t write_position(HANDLE process, DWORD64 handle) {
    const quillon::UniqueHandle owned = duplicate(process, handle);
    if (!owned) return 0;
    HANDLE ours = owned.get();
    using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query_object = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    struct {
        ULONG attributes;
        ACCESS_MASK granted_access;
        ULONG reserved[10];
    } basic{};
    const bool append_only = query_object && query_object(ours, 0, &basic, sizeof basic, nullptr) == 0 &&
                             (basic.granted_access & FILE_APPEND_DATA) && !(basic.granted_access & FILE_WRITE_DATA);
    LARGE_INTEGER at{};
    if (append_only)
        GetFileSizeEx(ours, &at);
    else
        SetFilePointerEx(ours, LARGE_INTEGER{}, &at, FILE_CURRENT);
    return static_cast<std::uint64_t>(at.QuadPart);
}

std::wstring key_path(HANDLE process, DWORD64 handle) {
    const quillon::UniqueHandle owned = duplicate(process, handle);
    if (!owned) return {};
    HANDLE ours = owned.get();
    using QueryKey = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query_key = reinterpret_cast<QueryKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
    std::vector<BYTE> buffer(4096);
    ULONG size = 0;
    constexpr int kKeyNameInformation = 3;
    std::wstring name;
    if (query_key &&
        query_key(ours, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size) == 0) {
        ULONG length = 0;
        std::memcpy(&length, buffer.data(), sizeof length);
        name.assign(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof length), length / sizeof(wchar_t));
    }
    return name;
}

template <typename T>
T read_value(HANDLE process, DWORD64 address) {
    T value{};
    SIZE_T read = 0;
    ReadProcessMemory(process, reinterpret_cast<void*>(address), &value, sizeof value, &read);
    return value;
}

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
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
    // 4c 8b d1 as Microsoft's compilers write it, 49 89 ca as GNU's do.
    breakpoint.starts_with_mov_r10_rcx = (theirs[0] == 0x4C && theirs[1] == 0x8B && theirs[2] == 0xD1) ||
                                         (theirs[0] == 0x49 && theirs[1] == 0x89 && theirs[2] == 0xCA);
    return true;
}

bool DebuggedRun::wanted(const Breakpoint& breakpoint) const {
    if (&breakpoint == &start_) return stop_at_start_;
    if (&breakpoint == &write_) return journal_on_ || !stop_write_name_.empty() || !failing_write_name_.empty();
    return journal_on_;
}

std::array<DebuggedRun::Breakpoint*, 5> DebuggedRun::breakpoints() {
    return {&start_, &write_, &flush_, &flush_key_, &set_information_};
}

// While a thread runs the instruction under a breakpoint, the breakpoint waits for it.
void DebuggedRun::set_wanted_breakpoints() {
    if (stepping_thread_) return;
    for (Breakpoint* breakpoint : breakpoints()) {
        if (!breakpoint->address || breakpoint->set == wanted(*breakpoint)) continue;
        const BYTE value = breakpoint->set ? breakpoint->replaced_byte : kBreakpoint;
        if (patch_byte(process_.get(), breakpoint->address, value)) breakpoint->set = !breakpoint->set;
    }
}

// A breakpoint that waits for a thread's step is written once the step is done.
bool DebuggedRun::arm_wanted_breakpoints(std::string* why) {
    set_wanted_breakpoints();
    if (stepping_thread_) return true;
    for (const Breakpoint* breakpoint : breakpoints())
        if (breakpoint->address && wanted(*breakpoint) && !breakpoint->set) {
            *why = "a breakpoint could not be written: error " + std::to_string(GetLastError());
            return false;
        }
    return true;
}

bool DebuggedRun::keep_journal(std::string* why) {
    if (!prepare(write_, "NtWriteFile", why) || !prepare(flush_, "NtFlushBuffersFile", why) ||
        !prepare(flush_key_, "NtFlushKey", why) || !prepare(set_information_, "NtSetInformationFile", why))
        return false;
    // The program's threads call these at once: a breakpoint lifted for a step would miss some.
    for (const Breakpoint* breakpoint : {&write_, &flush_, &flush_key_, &set_information_})
        if (!breakpoint->starts_with_mov_r10_rcx) {
            *why = "a system call that does not start as a system call stub does";
            return false;
        }
    journal_on_ = true;
    return arm_wanted_breakpoints(why);
}

std::vector<std::string> DebuggedRun::lose_unflushed_writes() {
    // What each file holds unflushed, by its path as it is now: a rename carries it along.
    std::map<std::wstring, std::vector<std::pair<std::uint64_t, std::uint64_t>>> unflushed;
    std::map<std::wstring, std::wstring> shown;
    for (const DiskEvent& event : journal_) {
        const std::wstring key = lowered(event.path);
        switch (event.kind) {
            case DiskEvent::Kind::write:
                unflushed[key].emplace_back(event.offset, event.length);
                shown[key] = event.path;
                break;
            case DiskEvent::Kind::flush:
                unflushed.erase(key);
                break;
            case DiskEvent::Kind::rename:
                if (auto it = unflushed.find(key); it != unflushed.end()) {
                    const std::wstring to = lowered(event.target);
                    unflushed[to] = std::move(it->second);
                    shown[to] = event.target;
                    unflushed.erase(key);
                }
                break;
            case DiskEvent::Kind::flush_key:
                break;
        }
    }
    std::vector<std::string> lost;
    for (const auto& [key, ranges] : unflushed) {
        quillon::UniqueHandle file(CreateFileW(shown[key].c_str(), GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{};
        if (!file || !GetFileSizeEx(file.get(), &size)) continue;  // deleted since: nothing to lose
        std::uint64_t zeroed = 0;
        for (const auto& [offset, length] : ranges) {
            const auto end = std::min<std::uint64_t>(offset + length, static_cast<std::uint64_t>(size.QuadPart));
            std::vector<BYTE> zeros(64 * 1024);
            for (std::uint64_t at = offset; at < end;) {
                const DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(zeros.size(), end - at));
                LARGE_INTEGER where{};
                where.QuadPart = static_cast<LONGLONG>(at);
                DWORD written = 0;
                if (!SetFilePointerEx(file.get(), where, nullptr, FILE_BEGIN) ||
                    !WriteFile(file.get(), zeros.data(), piece, &written, nullptr) || written == 0)
                    break;
                at += written;
                zeroed += written;
            }
        }
        FlushFileBuffers(file.get());
        lost.push_back(quillon::from_wide(shown[key]) + ": " + std::to_string(zeroed) + " bytes lost");
    }
    return lost;
}

bool DebuggedRun::stop_at_next_start(std::string* why) {
    if (!prepare(start_, "CreateProcessInternalW", why)) return false;
    stop_at_start_ = true;
    return arm_wanted_breakpoints(why);
}

bool DebuggedRun::stop_at_write(std::wstring_view name_start, std::string* why) {
    if (!prepare(write_, "NtWriteFile", why)) return false;
    stop_write_name_ = name_start;
    return arm_wanted_breakpoints(why);
}

bool DebuggedRun::fail_writes(std::wstring_view name_start, int nth, std::string* why) {
    if (!prepare(write_, "NtWriteFile", why)) return false;
    failing_write_name_ = name_start;
    writes_until_failing_ = nth;
    return arm_wanted_breakpoints(why);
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

void DebuggedRun::record(const Breakpoint& hit, const CONTEXT& context) {
    HANDLE process = process_.get();
    const DWORD64 stack = context.Rsp;  // the return address, then the home slots of four arguments
    if (&hit == &write_) {
        // NtWriteFile(file, event, apc, apc context, status block, buffer, length, offset, key)
        DiskEvent event{DiskEvent::Kind::write, file_path(process, context.Rcx)};
        if (event.path.empty()) return;  // a pipe or a console
        event.length = read_value<ULONG>(process, stack + 0x38);
        const auto offset_at = read_value<DWORD64>(process, stack + 0x40);
        const auto offset = offset_at ? read_value<LONGLONG>(process, offset_at) : -2;
        // -1: to the end of the file; -2: at the handle's position, as with no offset at all.
        event.offset = offset >= 0 ? static_cast<std::uint64_t>(offset) : write_position(process, context.Rcx);
        journal_.push_back(std::move(event));
    } else if (&hit == &flush_) {
        // NtFlushBuffersFile(file, status block)
        DiskEvent event{DiskEvent::Kind::flush, file_path(process, context.Rcx)};
        if (!event.path.empty()) journal_.push_back(std::move(event));
    } else if (&hit == &flush_key_) {
        // NtFlushKey(key)
        journal_.push_back({DiskEvent::Kind::flush_key, key_path(process, context.Rcx)});
    } else if (&hit == &set_information_) {
        // NtSetInformationFile(file, status block, information, length, class)
        constexpr ULONG kFileRenameInformation = 10, kFileRenameInformationEx = 65;
        const auto information_class = read_value<ULONG>(process, stack + 0x28);
        if (information_class != kFileRenameInformation && information_class != kFileRenameInformationEx) return;
        // FILE_RENAME_INFORMATION: flags, root directory, name length in bytes, then the name.
        const auto name_bytes = read_value<ULONG>(process, context.R8 + 16);
        std::wstring target(std::min<ULONG>(name_bytes, 65534) / sizeof(wchar_t), L'\0');
        SIZE_T read = 0;
        ReadProcessMemory(process, reinterpret_cast<void*>(context.R8 + 20), target.data(),
                          target.size() * sizeof(wchar_t), &read);
        if (target.starts_with(L"\\??\\")) target.erase(0, 4);
        journal_.push_back({DiskEvent::Kind::rename, file_path(process, context.Rcx), target});
    }
}

bool DebuggedRun::on_call(Breakpoint& hit, CONTEXT& context, HANDLE thread, bool* answered) {
    *answered = false;
    if (journal_on_) record(hit, context);
    if (&hit == &start_) {
        if (!stop_at_start_) return false;
        stop_at_start_ = false;
        // CreateProcessInternalW(token, application, command line, ...)
        stopped_start_ = read_text(process_.get(), context.R8);
        if (stopped_start_.empty()) stopped_start_ = read_text(process_.get(), context.Rdx);
        return true;
    }
    if (&hit != &write_) return false;
    const std::wstring name = file_name(process_.get(), context.Rcx);
    if (!stop_write_name_.empty() && starts_with_ignoring_case(name, stop_write_name_)) {
        stop_write_name_.clear();
        return true;
    }
    if (!failing_write_name_.empty() && starts_with_ignoring_case(name, failing_write_name_) &&
        --writes_until_failing_ <= 0) {
        // Returns to the caller as the call returns on a full disk under Windows: the status in
        // RAX, the return address popped. Wine cannot be given a full disk, so the debugger
        // answers for the system.
        DWORD64 return_address = 0;
        SIZE_T read = 0;
        if (ReadProcessMemory(process_.get(), reinterpret_cast<void*>(context.Rsp), &return_address,
                              sizeof return_address, &read) &&
            read == sizeof return_address) {
            if (journal_on_ && !journal_.empty() && journal_.back().kind == DiskEvent::Kind::write)
                journal_.pop_back();  // never made
            context.Rax = kStatusDiskFull;
            context.Rip = return_address;
            context.Rsp += sizeof return_address;
            SetThreadContext(thread, &context);
            ++failed_writes_;
            *answered = true;
        }
    }
    return false;
}

bool DebuggedRun::on_breakpoint(const DEBUG_EVENT& event, Breakpoint& hit) {
    std::optional<ThreadContext> t = thread_context(event.dwThreadId);
    if (!t) return false;
    CONTEXT& context = t->context;
    context.Rip = reinterpret_cast<DWORD64>(hit.address);
    bool answered = false;
    if (!hit.set) {
        // Another thread's hit, reported after this breakpoint was lifted for a step: the original
        // instruction is back in place, so the thread just runs it.
        const bool stop = on_call(hit, context, t->thread.get(), &answered);
        if (!answered) SetThreadContext(t->thread.get(), &context);
        return stop;
    }
    const bool stop = on_call(hit, context, t->thread.get(), &answered);
    if (answered) return false;
    if (hit.starts_with_mov_r10_rcx) {
        // Run here, so the breakpoint stays: a thread of the program's passing meanwhile is seen too.
        context.R10 = context.Rcx;
        context.Rip += 3;
        SetThreadContext(t->thread.get(), &context);
        return stop;
    }
    // The original instruction goes back, and the thread runs it with the trap flag as if nothing
    // had been there; the breakpoint goes back on the single step.
    patch_byte(process_.get(), hit.address, hit.replaced_byte);
    hit.set = false;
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
                for (Breakpoint* breakpoint : breakpoints())
                    if (breakpoint->address && (at == breakpoint->address || at == breakpoint->address + 1))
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
