// Linux: what /proc says about processes, and the descriptors of this one.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "murmel/app/core/instances.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace murmel {

namespace {

/// A binary rebuilt or removed while running reads "<path> (deleted)"; the path is what counts.
std::string without_deleted_mark(std::string path) {
    constexpr std::string_view DELETED = " (deleted)";
    if (path.ends_with(DELETED)) path.resize(path.size() - DELETED.size());
    return path;
}

}  // namespace

std::optional<ProcessInfo> process_info(pid_t pid) {
    const std::filesystem::path dir = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(dir / "exe", ec);  // another user's: not readable
    if (ec) return std::nullopt;
    return ProcessInfo{st.st_uid, without_deleted_mark(exe.string())};
}

std::filesystem::path executable_path(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return without_deleted_mark(exe.string());
    return std::filesystem::absolute(argv0 ? argv0 : "voxlet", ec).lexically_normal();
}

void close_extra_fds_on_exec() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    // Older kernels: walk the open descriptors.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace murmel
