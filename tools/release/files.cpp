/*
 * POSIX file helpers for the release tool: reading a whole file, with absence either an error or
 * an empty result; creating a new file readable only by its owner; atomically replacing a file
 * through a temporary beside it; and reading a file's mode. Failures come back as errors carrying
 * errno and a context naming the file. Both writers go through set_mode_and_write and
 * write_and_close, which always close the descriptor and keep the first errno across that close.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace quillon::release {
namespace {

// Writes everything and flushes it to disk; the descriptor is closed in every case.
bool write_and_close(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        // A write of 0 bytes with data left counts as a failure too, so the loop cannot spin.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Saved before close, which may overwrite errno, so the caller reports the write's own
            // error.
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    // Flushed before close so that, in replace_file, the rename never exposes unwritten content.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return ::close(fd) == 0;
}

bool set_mode_and_write(int fd, mode_t mode, std::string_view content) {
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return write_and_close(fd, content);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file) {
    auto content = read_file_if_present(file);
    if (!content) return content.error();
    // Absence becomes an ENOENT error, worded like any other read failure.
    if (!*content) return within("couldn't read " + file.string(), posix_error(ENOENT));
    return std::move(**content);
}

Result<std::optional<std::vector<std::uint8_t>>> read_file_if_present(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is success with no content; any other open failure is an error.
        if (errno == ENOENT) return std::optional<std::vector<std::uint8_t>>();
        return within("couldn't read " + file.string(), posix_error(errno));
    }
    std::vector<std::uint8_t> content;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return within("couldn't read " + file.string(), posix_error(error));
        }
        if (got == 0) break;
        content.insert(content.end(), buffer, buffer + got);
    }
    ::close(fd);
    return std::optional<std::vector<std::uint8_t>>(std::move(content));
}

Status create_private_file(const std::filesystem::path& file, std::string_view content) {
    // O_EXCL makes creation fail when anything, even a symbolic link, already exists at the path.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return SetupError{file.string() + " already exists; use --force to replace it"};
        return within("couldn't create " + file.string(), posix_error(errno));
    }
    // The umask can only take bits away, but say exactly what the file gets.
    if (!set_mode_and_write(fd, 0600, content)) {
        const int error = errno;
        ::unlink(file.c_str());
        return within("couldn't write " + file.string(), posix_error(error));
    }
    return success();
}

Status replace_file(const std::filesystem::path& file, std::string_view content, mode_t mode) {
    // mkostemp fills in the six X characters; the temporary sits in the same directory, so the
    // rename stays on one file system.
    std::string temporary = file.string() + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return within("couldn't create a file beside " + file.string(), posix_error(errno));
    if (!set_mode_and_write(fd, mode, content)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return within("couldn't write " + temporary, posix_error(error));
    }
    // rename swaps the file in one step: readers see either the old content or the new, never a
    // mix.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return within("couldn't replace " + file.string(), posix_error(error));
    }
    return success();
}

std::optional<mode_t> file_mode(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type; stat follows
    // symbolic links, and any failure gives nothing.
    return status.st_mode & 07777;
}

}  // namespace quillon::release
