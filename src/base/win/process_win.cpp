#include "base/win/process_win.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "base/command_line.h"
#include "base/win/file_system_win.h"
#include "base/win/handles_win.h"

namespace quillon {
namespace {

constexpr DWORD kPipeBufferSize = 64 * 1024;

// One end of a child's output: an overlapped pipe that is read until the child closes it.
// Both pipes are served from this thread, so neither can fill up while we wait on the other.
struct PipeReader {
    UniqueHandle pipe;
    UniqueHandle event;
    OVERLAPPED overlapped{};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kPipeBufferSize);
    std::vector<std::uint8_t>* sink = nullptr;  // null: the bytes are dropped
    bool pending = false;
    bool done = false;

    void take(DWORD count) {
        if (sink) sink->insert(sink->end(), buffer.begin(), buffer.begin() + count);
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
            take(count);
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
        take(count);
        read_on();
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

// An anonymous pipe cannot do overlapped reads, so each output gets a uniquely named one whose
// server end stays here and whose client end the child inherits.
bool make_output_pipe(PipeReader& reader, UniqueHandle& child_end) {
    static std::atomic<unsigned> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\quillon-setup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(serial++);
    reader.pipe.reset(CreateNamedPipeW(name.c_str(),
                                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       0, kPipeBufferSize, 0, nullptr));
    if (!reader.pipe) return false;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    child_end.reset(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    reader.event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return static_cast<bool>(child_end) && static_cast<bool>(reader.event);
}

DWORD milliseconds_left(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

}  // namespace

std::optional<CapturedRun> run_captured(std::string_view program, std::span<const std::string> args,
                                        DWORD time_limit_ms, DWORD* start_error) {
    auto fail = [&](DWORD code) -> std::optional<CapturedRun> {
        if (start_error) *start_error = code;
        return std::nullopt;
    };
    CapturedRun run;
    std::array<PipeReader, 2> readers;
    readers[0].sink = &run.output;
    UniqueHandle child_out, child_err;
    if (!make_output_pipe(readers[0], child_out) || !make_output_pipe(readers[1], child_err))
        return fail(GetLastError());
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle child_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child_in) return fail(GetLastError());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in.get();
    startup.hStdOutput = child_out.get();
    startup.hStdError = child_err.get();
    std::wstring command_line = to_wide(build_command_line(program, args));
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
        return fail(GetLastError());
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    // Only the child may hold the write ends, or the pipes would never report their end.
    child_in.reset();
    child_out.reset();
    child_err.reset();

    const ULONGLONG deadline = time_limit_ms == INFINITE ? 0 : GetTickCount64() + time_limit_ms;
    for (auto& reader : readers)
        reader.read_on();
    for (;;) {
        std::array<HANDLE, 2> waiting{};
        std::array<PipeReader*, 2> owners{};
        DWORD count = 0;
        for (auto& reader : readers) {
            if (!reader.pending) continue;
            waiting[count] = reader.event.get();
            owners[count++] = &reader;
        }
        if (count == 0) break;
        const DWORD wait = time_limit_ms == INFINITE ? INFINITE : milliseconds_left(deadline);
        const DWORD signalled = WaitForMultipleObjects(count, waiting.data(), FALSE, wait);
        if (signalled >= WAIT_OBJECT_0 && signalled < WAIT_OBJECT_0 + count) {
            owners[signalled - WAIT_OBJECT_0]->complete();
            continue;
        }
        // The limit passed (or the wait broke): end the child and stop reading.
        run.timed_out = signalled == WAIT_TIMEOUT;
        TerminateProcess(process.get(), ERROR_TIMEOUT);
        for (auto& reader : readers)
            reader.cancel();
        break;
    }

    const DWORD wait = time_limit_ms == INFINITE || run.timed_out ? INFINITE : milliseconds_left(deadline);
    if (WaitForSingleObject(process.get(), wait) != WAIT_OBJECT_0) {
        run.timed_out = true;
        TerminateProcess(process.get(), ERROR_TIMEOUT);
        WaitForSingleObject(process.get(), INFINITE);
    }
    if (!GetExitCodeProcess(process.get(), &run.exit_code)) run.exit_code = ERROR_INVALID_HANDLE;
    return run;
}

DWORD start_detached(std::string_view program, std::span<const std::string> args) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command_line = to_wide(build_command_line(program, args));
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(to_wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
        return GetLastError();
    // Not waited for: the new program outlives this one.
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    return 0;
}

}  // namespace quillon
