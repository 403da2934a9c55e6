// macOS: the process table from libproc and the KERN_PROCARGS2 sysctl.

#include <fcntl.h>
#include <libproc.h>
#include <mach-o/dyld.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "murmel/app/core/instances.h"

namespace murmel {

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    const int count = proc_listallpids(nullptr, 0);
    if (count <= 0) return out;
    std::vector<pid_t> pids(static_cast<std::size_t>(count) + 64);
    const int got = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    if (got <= 0) return out;
    pids.resize(static_cast<std::size_t>(got));

    int argmax = 0;
    std::size_t size = sizeof(argmax);
    int mib_argmax[2] = {CTL_KERN, KERN_ARGMAX};
    if (sysctl(mib_argmax, 2, &argmax, &size, nullptr, 0) != 0 || argmax <= 0) argmax = 1 << 18;
    std::vector<char> buf(static_cast<std::size_t>(argmax));
    const uid_t uid = getuid();
    for (pid_t pid : pids) {
        struct proc_bsdshortinfo info {};
        if (proc_pidinfo(pid, PROC_PIDT_SHORTBSDINFO, 0, &info, sizeof(info)) != sizeof(info) ||
            info.pbsi_uid != uid)
            continue;
        // Layout: int argc, the executable path, NUL padding, then argv[0], argv[1], ...
        int mib[3] = {CTL_KERN, KERN_PROCARGS2, pid};
        size = buf.size();
        if (sysctl(mib, 3, buf.data(), &size, nullptr, 0) != 0 || size <= sizeof(int)) continue;
        const char* p = buf.data() + sizeof(int);
        const char* end = buf.data() + size;
        while (p < end && *p) ++p;   // executable path
        while (p < end && !*p) ++p;  // padding
        std::string argv0;
        while (p < end && *p) argv0 += *p++;
        if (!argv0.empty()) out.push_back({pid, std::move(argv0)});
    }
    return out;
}

std::filesystem::path executable_path(const char* argv0) {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    std::error_code ec;
    if (_NSGetExecutablePath(path.data(), &size) == 0) {
        path.resize(std::strlen(path.c_str()));
        auto canonical = std::filesystem::canonical(path, ec);
        if (!ec) return canonical;
        return path;
    }
    return std::filesystem::absolute(argv0 ? argv0 : "Voxlet", ec).lexically_normal();
}

void close_extra_fds_on_exec() {
    const int max_fd = static_cast<int>(sysconf(_SC_OPEN_MAX));
    for (int fd = 3; fd < (max_fd > 0 && max_fd < 65536 ? max_fd : 65536); ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace murmel
