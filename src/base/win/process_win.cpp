#include "base/win/process_win.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/command_line.h"
#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "base/win/system_library_win.h"

namespace quillon {
namespace {

constexpr DWORD kPipeBufferSize = 64 * 1024;

// The attribute list that names the only handles a child inherits.
class HandleList {
public:
    explicit HandleList(std::span<HANDLE> handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr))
            error_ = GetLastError();
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
    DWORD error() const { return list_ ? error_ : ERROR_NOT_ENOUGH_MEMORY; }

private:
    std::vector<std::byte> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    DWORD error_ = 0;
};

// Where children start unless told otherwise; empty when the system cannot say.
std::wstring system_directory() {
    wchar_t buffer[MAX_PATH + 1]{};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

std::string current_directory() {
    std::wstring buffer(GetCurrentDirectoryW(0, nullptr), L'\0');
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return {};
    buffer.resize(length);
    return from_wide(buffer);
}

}  // namespace

Result<Launched> launch_process(const Launch& launch) {
    // The child gets inheritable copies of its standard handles and nothing else of ours, even
    // while another thread holds inheritable handles of its own.
    const std::array<HANDLE, 3> given = {launch.std_input, launch.std_output, launch.std_error};
    std::array<UniqueHandle, 3> copies;
    std::vector<HANDLE> inherited;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!KernelHandleTraits::is_valid(given[i])) continue;
        if (!DuplicateHandle(GetCurrentProcess(), given[i], GetCurrentProcess(), copies[i].put(), 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            continue;
        inherited.push_back(copies[i].get());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::wstring desktop = launch.desktop ? launch.desktop : L"";
    if (launch.desktop) startup.StartupInfo.lpDesktop = desktop.data();
    DWORD flags = launch.flags;
    if (launch.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
    std::optional<HandleList> handle_list;
    if (!inherited.empty()) {
        handle_list.emplace(inherited);
        if (DWORD error = handle_list->error()) return win32_error(error);
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = copies[0].get();
        startup.StartupInfo.hStdOutput = copies[1].get();
        startup.StartupInfo.hStdError = copies[2].get();
        startup.lpAttributeList = handle_list->get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const BOOL inherit = inherited.empty() ? FALSE : TRUE;

    const std::wstring application = to_wide(launch.program);
    std::wstring command_line =
        to_wide(launch.cmd_command          ? build_cmd_command_line(launch.program, launch.args, *launch.cmd_command)
                : launch.verbatim_arguments ? build_command_line_verbatim(launch.program, *launch.verbatim_arguments)
                                            : build_command_line(launch.program, launch.args));
    const std::wstring directory = launch.working_directory ? to_wide(*launch.working_directory) : system_directory();
    const wchar_t* directory_or_ours = directory.empty() ? nullptr : directory.c_str();
    auto* startup_info = reinterpret_cast<STARTUPINFOW*>(&startup);
    PROCESS_INFORMATION info{};
    const BOOL created =
        launch.user_token
            ? CreateProcessAsUserW(launch.user_token, application.c_str(), command_line.data(), nullptr, nullptr,
                                   inherit, flags, launch.environment, directory_or_ours, startup_info, &info)
            : CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit, flags,
                             launch.environment, directory_or_ours, startup_info, &info);
    if (!created) return last_error();
    Launched launched;
    launched.process.reset(info.hProcess);
    launched.thread.reset(info.hThread);
    return launched;
}

namespace {

// One end of a child's output: an overlapped pipe that is read until the child closes it.
// Both pipes are served from this thread, so neither can fill up while we wait on the other.
struct PipeReader {
    UniqueHandle pipe;
    UniqueHandle event;
    OVERLAPPED overlapped{};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kPipeBufferSize);
    std::vector<std::uint8_t>* sink = nullptr;  // null: the bytes are dropped
    std::size_t limit = 0;                      // of the sink
    bool pending = false;
    bool done = false;
    bool overflowed = false;

    // False once the child has written more than the sink may hold.
    bool take(DWORD count) {
        if (!sink) return true;
        if (count > limit - sink->size()) {
            overflowed = true;
            done = true;
            return false;
        }
        sink->insert(sink->end(), buffer.begin(), buffer.begin() + count);
        return true;
    }

    // Issues reads until one has to wait or the pipe has ended.
    void read_on() {
        while (!done) {
            overlapped = OVERLAPPED{};
            overlapped.hEvent = event.get();
            ResetEvent(event.get());
            if (!ReadFile(pipe.get(), buffer.data(), kPipeBufferSize, nullptr, &overlapped)) {
                if (GetLastError() == ERROR_IO_PENDING) {
                    pending = true;
                } else {
                    done = true;  // ERROR_BROKEN_PIPE: the child closed its end
                }
                return;
            }
            DWORD count = 0;
            if (!GetOverlappedResult(pipe.get(), &overlapped, &count, FALSE)) {
                done = true;
                return;
            }
            if (!take(count)) return;
        }
    }

    // The pending read finished; collect it and go on reading.
    void complete() {
        pending = false;
        DWORD count = 0;
        if (!GetOverlappedResult(pipe.get(), &overlapped, &count, FALSE)) {
            done = true;
            return;
        }
        if (take(count)) read_on();
    }

    void cancel() {
        if (pending) {
            CancelIoEx(pipe.get(), &overlapped);
            DWORD count = 0;
            GetOverlappedResult(pipe.get(), &overlapped, &count, TRUE);
            pending = false;
        }
        done = true;
    }
};

// A security descriptor that lets only this process's own account open the pipes, so that no
// other user can take a pipe's place or connect to it.
class OwnAccountOnly {
public:
    OwnAccountOnly() {
        UniqueHandle token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return;
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        user_.resize(size);
        if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size)) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
            return;
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
        ready_ = true;
    }
    OwnAccountOnly(const OwnAccountOnly&) = delete;
    OwnAccountOnly& operator=(const OwnAccountOnly&) = delete;
    SECURITY_ATTRIBUTES* get() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<std::uint8_t> user_;
    std::vector<std::uint8_t> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

// A name nobody can guess ahead of us: 128 random bits.
std::optional<std::wstring> unguessable_pipe_name() {
    using GenRandom = LONG WINAPI(void*, UCHAR*, ULONG, ULONG);
    constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
    auto* gen_random = system_function<GenRandom>(L"bcrypt.dll", "BCryptGenRandom");
    std::array<UCHAR, 16> bits{};
    if (!gen_random || gen_random(nullptr, bits.data(), static_cast<ULONG>(bits.size()), kSystemPreferredRng) != 0)
        return std::nullopt;
    std::wstring name = L"\\\\.\\pipe\\quillon-setup-";
    constexpr wchar_t kHex[] = L"0123456789abcdef";
    for (UCHAR b : bits) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

// An anonymous pipe cannot do overlapped reads, so each output gets a named one whose server
// end stays here and whose client end goes to the child. Only one instance may exist, created
// by us: a name taken first by anyone else makes the creation fail.
bool make_output_pipe(PipeReader& reader, UniqueHandle& child_end, OwnAccountOnly& security) {
    const auto name = unguessable_pipe_name();
    if (!name || !security.get()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    reader.pipe.reset(CreateNamedPipeW(name->c_str(),
                                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       0, kPipeBufferSize, 0, security.get()));
    if (!reader.pipe) return false;
    child_end.reset(CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
    reader.event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return static_cast<bool>(child_end) && static_cast<bool>(reader.event);
}

DWORD milliseconds_left(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

}  // namespace

Result<CapturedRun> run_captured(std::string_view program, std::span<const std::string> args, DWORD time_limit_ms,
                                 std::size_t output_limit, const std::function<bool()>& still_wanted) {
    constexpr DWORD kAskEveryMs = 100;
    CapturedRun run;
    std::array<PipeReader, 2> readers;
    readers[0].sink = &run.output;
    readers[0].limit = output_limit;
    UniqueHandle child_out, child_err;
    OwnAccountOnly security;
    if (!make_output_pipe(readers[0], child_out, security) || !make_output_pipe(readers[1], child_err, security))
        return last_error();
    UniqueHandle child_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child_in) return last_error();

    Launch launch(program, args);
    launch.std_input = child_in.get();
    launch.std_output = child_out.get();
    launch.std_error = child_err.get();
    Result<Launched> launched = launch_process(launch);
    if (!launched) return launched.error();
    Launched& child = *launched;
    // Only the child may hold the write ends, or the pipes would never report their end.
    child_in.reset();
    child_out.reset();
    child_err.reset();

    const ULONGLONG deadline = time_limit_ms == INFINITE ? 0 : GetTickCount64() + time_limit_ms;
    bool wait_broke = false;
    for (auto& reader : readers)
        reader.read_on();
    while (!readers[0].overflowed) {
        std::array<HANDLE, 2> waiting{};
        std::array<PipeReader*, 2> owners{};
        DWORD count = 0;
        for (auto& reader : readers) {
            if (!reader.pending) continue;
            waiting[count] = reader.event.get();
            owners[count++] = &reader;
        }
        if (count == 0) break;
        const DWORD left = time_limit_ms == INFINITE ? INFINITE : milliseconds_left(deadline);
        const DWORD wait = still_wanted ? std::min(left, kAskEveryMs) : left;
        const DWORD signalled = WaitForMultipleObjects(count, waiting.data(), FALSE, wait);
        if (signalled >= WAIT_OBJECT_0 && signalled < WAIT_OBJECT_0 + count) {
            owners[signalled - WAIT_OBJECT_0]->complete();
            continue;
        }
        if (signalled == WAIT_TIMEOUT && wait < left) {
            if (still_wanted()) continue;
            run.end = RunEnd::unwanted;
        } else if (signalled == WAIT_TIMEOUT) {
            run.end = RunEnd::timed_out;
        }
        // The limit passed, the child is not wanted any more, or the wait broke: end the child
        // and stop reading.
        wait_broke = true;
        break;
    }
    if (readers[0].overflowed) run.end = RunEnd::over_limit;
    if (wait_broke || run.end == RunEnd::over_limit) {
        TerminateProcess(child.process.get(), ERROR_TIMEOUT);
        for (auto& reader : readers)
            reader.cancel();
    }

    const DWORD wait =
        time_limit_ms == INFINITE || run.end == RunEnd::timed_out ? INFINITE : milliseconds_left(deadline);
    if (WaitForSingleObject(child.process.get(), wait) != WAIT_OBJECT_0) {
        // A child already ended for its output or at our request keeps that reason.
        if (run.end == RunEnd::exited) run.end = RunEnd::timed_out;
        TerminateProcess(child.process.get(), ERROR_TIMEOUT);
        WaitForSingleObject(child.process.get(), INFINITE);
    }
    if (!GetExitCodeProcess(child.process.get(), &run.exit_code)) run.exit_code = ERROR_INVALID_HANDLE;
    return run;
}

namespace {

// The system's code for why this program ended a child.
DWORD ended_code(RunEnd end) {
    switch (end) {
        case RunEnd::timed_out:
            return ERROR_TIMEOUT;
        case RunEnd::over_limit:
            return ERROR_MORE_DATA;
        case RunEnd::unwanted:
            return ERROR_CANCELLED;
        case RunEnd::exited:
            break;
    }
    return ERROR_SUCCESS;
}

}  // namespace

Status run_outcome(RunEnd end, DWORD exit_code) {
    if (end != RunEnd::exited) return win32_error(ended_code(end));
    if (exit_code != 0) return exit_code_error(exit_code);
    return success();
}

bool ended_for(const SetupError& error, RunEnd end) {
    return end != RunEnd::exited && error.kind == CodeKind::win32 && error.code == ended_code(end);
}

Status start_detached(std::string_view program, std::span<const std::string> args) {
    Launch launch(program, args);
    const std::string ours = current_directory();
    if (!ours.empty()) launch.working_directory = ours;
    launch.std_input = GetStdHandle(STD_INPUT_HANDLE);
    launch.std_output = GetStdHandle(STD_OUTPUT_HANDLE);
    launch.std_error = GetStdHandle(STD_ERROR_HANDLE);
    // Not waited for: the new program outlives this one.
    const Result<Launched> started = launch_process(launch);
    if (!started) return started.error();
    return success();
}

}  // namespace quillon
