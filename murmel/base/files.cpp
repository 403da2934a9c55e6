#include "murmel/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace murmel::files {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

bool Fd::close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

std::string read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    const auto fail = [&](int err) {
        return std::system_error(err, std::generic_category(), "cannot read " + path.string());
    };
    int raw = -1;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) throw fail(errno);
    const Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw fail(errno);
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    std::string text;
    if (S_ISREG(st.st_mode)) text.reserve(std::min(static_cast<std::size_t>(st.st_size), max_bytes));
    std::array<char, 65536> buf{};
    while (text.size() < max_bytes) {
        const ssize_t n = ::read(fd.get(), buf.data(), std::min(buf.size(), max_bytes - text.size()));
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    return text;
}

bool write_all(int fd, std::string_view data) noexcept {
    while (!data.empty()) {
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

}  // namespace murmel::files
