// macOS: what libproc says about processes, and the descriptors of this one.

#include <fcntl.h>
#include <libproc.h>
#include <mach-o/dyld.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "murmel/app/core/instances.h"

namespace murmel {

std::optional<ProcessInfo> process_info(pid_t pid) {
    struct proc_bsdshortinfo info {};
    // No such process, one that cannot be inspected, or a short answer: none.
    if (proc_pidinfo(pid, PROC_PIDT_SHORTBSDINFO, 0, &info, sizeof(info)) != sizeof(info)) return std::nullopt;
    char path[PROC_PIDPATHINFO_MAXSIZE] = {};
    if (proc_pidpath(pid, path, sizeof(path)) <= 0) return std::nullopt;
    return ProcessInfo{info.pbsi_uid, path};
}

std::filesystem::path executable_path(const char* argv0) {
    std::uint32_t size = 0;
    // With a null buffer this call only reports the size it needs.
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    std::error_code ec;
    if (_NSGetExecutablePath(path.data(), &size) == 0) {
        // Trims at the terminating NUL, which the reported size counts.
        path.resize(std::strlen(path.c_str()));
        // Resolves symbolic links; when that fails, the unresolved path is returned.
        auto canonical = std::filesystem::canonical(path, ec);
        if (!ec) return canonical;
        return path;
    }
    return std::filesystem::absolute(argv0 ? argv0 : "Voxlet", ec).lexically_normal();
}

void close_extra_fds_on_exec() {
    // sysconf may give -1 or a huge limit, so the walk stops at 65536 at most, starting at 3 so
    // the standard streams stay inherited.
    const int max_fd = static_cast<int>(sysconf(_SC_OPEN_MAX));
    for (int fd = 3; fd < (max_fd > 0 && max_fd < 65536 ? max_fd : 65536); ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace murmel
