// Linux: the process table from /proc.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "murmel/app/core/instances.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace murmel {

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    const uid_t uid = getuid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
        // cmdline holds the arguments separated by NUL bytes; it is empty for kernel threads and
        // zombies. The process may be gone by now: then there is nothing to read.
        std::FILE* f = std::fopen((entry.path() / "cmdline").c_str(), "rb");
        if (!f) continue;
        std::string argv0;
        for (int c; (c = std::fgetc(f)) != EOF && c != '\0';) argv0 += static_cast<char>(c);
        std::fclose(f);
        if (argv0.empty()) continue;
        out.push_back({static_cast<pid_t>(std::stol(name)), std::move(argv0)});
    }
    return out;
}

std::filesystem::path executable_path(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // A binary rebuilt while running reads "<path> (deleted)"; the path is what counts.
        std::string s = exe.string();
        constexpr std::string_view DELETED = " (deleted)";
        if (s.ends_with(DELETED)) s.resize(s.size() - DELETED.size());
        return s;
    }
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
