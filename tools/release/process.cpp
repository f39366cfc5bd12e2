/*
 * Starts a program with posix_spawn, standard input from /dev/null and standard output and error
 * each going into its own pipe, then collects both pipes until the program has exited.
 * environment_with and pointers_to build the null-terminated argument and environment arrays that
 * posix_spawn takes. The collecting loop polls both read ends, empties them with drain and checks
 * the child with a non-blocking waitpid each round. Pipe closes whatever ends are still open when
 * it goes out of scope, so every early return releases its descriptors. find_on_path separately
 * looks a program up in PATH.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>

// The process's environment, read by environment_with; declared here because the standard headers
// need not declare it.
extern char** environ;

namespace quillon::release {
namespace {

// Owns both ends of one pipe; -1 marks an end already closed, so closing an end twice or
// destroying after a close does nothing more.
class Pipe {
public:
    // O_CLOEXEC keeps these ends out of the child except where dup2 copies a write end onto 1 or
    // 2. The other pipe's read end stays out too, so end-of-file can reach us once the program's
    // copies close.
    bool open() { return ::pipe2(ends_, O_CLOEXEC) == 0; }
    ~Pipe() {
        close_read();
        close_write();
    }
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }

private:
    // Resetting to -1 after closing keeps the destructor from closing a descriptor number that may
    // since have been reused.
    void close_end(int which) {
        if (ends_[which] >= 0) ::close(ends_[which]);
        ends_[which] = -1;
    }
    int ends_[2] = {-1, -1};
};

// This process's environment with the changes applied; of two changes to one name the later wins.
std::vector<std::string> environment_with(const std::vector<EnvironmentChange>& changes) {
    // The views point into `changes`, which outlives this function. insert_or_assign lets the
    // later change win: {("A","1"),("A","2")} leaves A=2. The ordered map puts the added entries
    // in name order.
    std::map<std::string_view, std::string_view> changed;
    for (const auto& [name, value] : changes)
        changed.insert_or_assign(name, value);
    std::vector<std::string> entries;
    // Inherited entries whose name (the text before the first '=') has a change are dropped; an
    // entry with no '=' is compared whole, because find gives npos and substr then takes
    // everything.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!changed.contains(text.substr(0, text.find('=')))) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changed)
        entries.push_back(std::string(name) + "=" + std::string(value));
    return entries;
}

// The pointers aim into the strings' own buffers, so `texts` must stay alive and unchanged while
// they are used. The final nullptr ends the array as argv and envp require.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads what is there now; false once the writing side is closed for good.
bool drain(int fd, std::string& into) {
    std::array<char, 65536> buffer;
    for (;;) {
        // Reads until the pipe is empty, so one call takes everything buffered at that moment.
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // True only for EAGAIN or EWOULDBLOCK, meaning empty but still open. A read of 0 means
        // every write end is closed; any other error is treated the same way, so the caller stops
        // watching that pipe.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// A program ended by a signal gives -1, the same value as ProgramRun's default.
int exit_code_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

Result<ProgramRun> run_program(const std::vector<std::string>& argv, const std::vector<EnvironmentChange>& changes) {
    Pipe output, errors;
    // When the second pipe fails, the first one's destructor closes its ends.
    if (!output.open() || !errors.open()) return within("couldn't make a pipe", posix_error(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null so the program never waits for input from us.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.write_end(), 1);
    posix_spawn_file_actions_adddup2(&actions, errors.write_end(), 2);

    // posix_spawn takes char* const arrays, and pointers_to needs strings it can take non-const
    // data() from, so argv is copied.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environment_with(changes);
    const auto argument_pointers = pointers_to(arguments);
    const auto environment_pointers = pointers_to(environment);
    pid_t child = 0;
    // argv.at(0) throws for an empty argv. posix_spawn reports failure through its return value,
    // not errno, and does not search PATH.
    const int spawn_error = posix_spawn(&child, argv.at(0).c_str(), &actions, nullptr, argument_pointers.data(),
                                        environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) return within("couldn't run " + argv[0], posix_error(spawn_error));
    // Our copies of the write ends must close, or the pipes would never reach end-of-file.
    output.close_write();
    errors.close_write();
    ::fcntl(output.read_end(), F_SETFL, O_NONBLOCK);
    ::fcntl(errors.read_end(), F_SETFL, O_NONBLOCK);

    ProgramRun run;
    bool output_open = true, errors_open = true;
    int wait_status = 0;
    for (;;) {
        // WNOHANG returns the child's pid only once it has exited; a final drain then takes what
        // is buffered, and a helper still holding a write end cannot keep the loop going.
        if (::waitpid(child, &wait_status, WNOHANG) == child) {
            // What the program wrote before it exited is in the pipes already.
            drain(output.read_end(), run.output);
            drain(errors.read_end(), run.errors);
            break;
        }
        // Both pipes are at end-of-file but the program has not exited yet, so wait for it without
        // a timeout, retrying when a signal interrupts.
        if (!output_open && !errors_open) {
            while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        // poll ignores a negative descriptor, which keeps a closed pipe out. The 50 ms timeout
        // bounds how long an exit goes unseen while the program prints nothing.
        pollfd watched[2] = {{output_open ? output.read_end() : -1, POLLIN, 0},
                             {errors_open ? errors.read_end() : -1, POLLIN, 0}};
        ::poll(watched, 2, 50);
        if (output_open) output_open = drain(output.read_end(), run.output);
        if (errors_open) errors_open = drain(errors.read_end(), run.errors);
    }
    run.exit_code = exit_code_of(wait_status);
    return run;
}

// An unset PATH counts as empty, so nothing is found. Empty entries are skipped rather than
// meaning the current directory: with PATH "/usr/bin::/bin", only /usr/bin/name and then /bin/name
// are tried.
std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view directories = path ? path : "";
    while (!directories.empty()) {
        const auto colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        directories = colon == std::string_view::npos ? std::string_view() : directories.substr(colon + 1);
        if (directory.empty()) continue;
        const auto candidate = std::filesystem::path(directory) / name;
        // access with X_OK also succeeds for a searchable directory, so directories are excluded
        // separately.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace quillon::release
