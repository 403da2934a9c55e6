/*
 * Implements the descriptor owner and the read and write helpers over raw POSIX calls, retrying
 * each call that a signal interrupts with EINTR. read_file opens the file, checks its kind with
 * fstat and reads it in 64 KiB chunks up to the caller's limit. write_atomically writes a uniquely
 * named temporary file beside the target, owned by a local TempFile that unlinks it on any throw,
 * and then renames it over the target. Failures surface as std::system_error or its WriteError
 * subclass, carrying the errno of the step that failed.
 */
#include "murmel/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace murmel::files {

// Only a held descriptor is closed; the result of close is ignored here, and a caller who needs it
// calls close() first.
Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

bool Fd::close() noexcept {
    // The member is cleared before the close, so even a failed close leaves the Fd empty and the
    // destructor never closes the same number a second time.
    const int fd = fd_;
    fd_ = -1;
    // An empty Fd counts as a successful close.
    return fd < 0 || ::close(fd) == 0;
}

std::string read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // errno is passed as an argument at each throw, so it is captured before anything else can
    // change it.
    const auto fail = [&](int err) {
        return std::system_error(err, std::generic_category(), "cannot read " + path.string());
    };
    int raw = -1;
    do {
        // O_CLOEXEC keeps the descriptor out of any program started by exec.
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) throw fail(errno);
    // Owned from here on, so every later throw closes the descriptor.
    const Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw fail(errno);
    // A folder is refused with EISDIR before any read is tried.
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    std::string text;
    // Only a regular file has a size worth reserving; pipes and devices grow the string as they
    // are read. Example: a 10-byte file with max_bytes 4 reserves 4.
    if (S_ISREG(st.st_mode)) text.reserve(std::min(static_cast<std::size_t>(st.st_size), max_bytes));
    std::array<char, 65536> buf{};
    while (text.size() < max_bytes) {
        // Each read asks for no more than the room left under the limit, so text never grows past
        // max_bytes. With max_bytes 100000, the first read asks for 65536 bytes and the second for
        // 34464, after which the loop ends without looking for end of file.
        const ssize_t n = ::read(fd.get(), buf.data(), std::min(buf.size(), max_bytes - text.size()));
        // End of file was reached before the limit.
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        // A short read is normal; the loop goes on until end of file or the limit.
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    return text;
}

bool write_all(int fd, std::string_view data) noexcept {
    while (!data.empty()) {
        // A write may take only part of the data; the view is moved past what it took and the rest
        // is written again.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // nothing taken: treat as a full disk rather than loop
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

namespace fs = std::filesystem;

// Closes a descriptor and removes the temporary file unless released.
struct TempFile {
    // -1 while no temporary file is open.
    int fd = -1;
    // Cleared once the rename has put the file in place, so that the destructor does not unlink
    // the target's new content.
    std::string path;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

WriteError::WriteError(std::filesystem::path path, int err, bool read_only)
    : std::system_error(err, std::generic_category(), "cannot write " + path.string()),
      path_(std::move(path)), read_only_(read_only) {}

void write_atomically(const fs::path& path, std::string_view content) {
    // Write through a symbolic link to the file it names, so the link survives.
    std::error_code ec;
    fs::path target = path;
    // canonical follows the whole chain of links. When it fails, as it does for a link to a
    // missing file, target stays the link itself and the rename below replaces the link.
    if (fs::is_symlink(path, ec)) {
        const fs::path resolved = fs::canonical(path, ec);
        if (!ec) target = resolved;
    }
    struct stat st {};
    // existed decides both the read-only check and whether the old mode is copied; a missing file
    // skips both.
    const bool existed = ::stat(target.c_str(), &st) == 0;
    // The rename below would replace even a read-only file; the user's read-only mark wins (the
    // mode bits too, as root passes every access check).
    if (existed && (::access(target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0))
        throw WriteError(target, EACCES, true);

    // A new settings file is the user's alone (it can hold a proxy password).
    TempFile tmp;
    std::random_device random;
    // Up to 100 names are tried, and only a name collision (EEXIST) tries again; any other open
    // error stops at once, keeping its errno for the throw below.
    for (int attempt = 0; attempt < 100 && tmp.fd < 0; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp" +
                                 std::to_string(::getpid()) + "-" + std::to_string(random());
        // The temporary file sits in the target's folder, so the final rename stays within one
        // file system.
        const std::string candidate = (target.parent_path() / name).string();
        // O_EXCL never reuses an existing file. Mode 0600 is final only for a new target; an
        // existing target's bits are copied onto the file further down.
        tmp.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (tmp.fd >= 0) tmp.path = candidate;
        else if (errno != EEXIST) break;
    }
    if (tmp.fd < 0) throw WriteError(target, errno);

    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // Partial writes are retried as in write_all, but a failure throws with the errno of the
        // write that failed.
        const ssize_t n = ::write(tmp.fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteError(target, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
    // st_mode.
    if (existed && ::fchmod(tmp.fd, st.st_mode & 07777) != 0)
        throw WriteError(target, errno);
    // The data reaches the disk before the rename makes it visible, so after a crash the file
    // holds either the old content or the new, never a truncated mix.
    if (::fsync(tmp.fd) != 0) throw WriteError(target, errno);
    const int fd = tmp.fd;
    // Cleared before the close, so that after a failed close TempFile's destructor does not close
    // the same descriptor again.
    tmp.fd = -1;
    if (::close(fd) != 0) throw WriteError(target, errno);
    // On failure the target is left as it was, and TempFile's destructor removes the temporary
    // file.
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) throw WriteError(target, errno);
    // The temporary name now belongs to the target and must not be unlinked.
    tmp.path.clear();
}

}  // namespace murmel::files
