#pragma once
// File helpers below every subsystem: a descriptor that closes itself, a whole-file read, a
// write that finishes what it starts, and the atomic replacement of a file.
//
// Pure functions: any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace murmel::files {

/// A POSIX descriptor, closed when this goes out of scope (-1 holds nothing).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    /// Gives the descriptor up to the caller, who closes it from now on.
    int release() noexcept { return std::exchange(fd_, -1); }
    /// Closes now; false with errno set when close fails.
    bool close() noexcept;

private:
    int fd_ = -1;
};

/// The content of a file, whole or its first `max_bytes` bytes (a caller that passes its limit + 1
/// can tell a file over the limit without reading it all). Throws std::system_error with errno
/// (ENOENT for a missing file, EISDIR for a folder); what() reads "cannot read <path>: <reason>".
std::string read_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

/// Writes all of data to fd, again after a signal or a short write; false with errno set when a
/// write fails.
bool write_all(int fd, std::string_view data) noexcept;

/// Why write_atomically failed: the errno of the step that failed, and whether the file is marked
/// read-only (the user's mark wins over the write).
class WriteError : public std::system_error {
public:
    WriteError(std::filesystem::path path, int err, bool read_only = false);
    const std::filesystem::path& path() const { return path_; }
    bool read_only() const { return read_only_; }

private:
    std::filesystem::path path_;
    bool read_only_;
};

/// Replaces the file's content atomically: a temporary file in the same folder, flushed to disk,
/// then renamed over the target. An existing file keeps its permission bits (a symbolic link keeps
/// pointing at the file it names); a new file gets 0600. A file without write permission is left
/// alone. Throws WriteError; the target is untouched on failure.
void write_atomically(const std::filesystem::path& path, std::string_view content);

/// What stat(2) says of a file, as far as telling a change goes.
struct FileStamp {
    bool exists = false;
    bool regular = false;
    long long size = 0;
    long long mtime_ns = 0;
    unsigned long long inode = 0;
};

/// The stamp of `path`, following links; `exists` is false when stat fails. Defined per OS
/// (files_linux.cpp, files_mac.cpp): the modification time's field is named differently.
FileStamp file_stamp(const std::filesystem::path& path);

}  // namespace murmel::files
