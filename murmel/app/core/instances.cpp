#include "murmel/app/core/instances.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

namespace murmel {
namespace {

/// True when `s` is `tail` or ends with "/" + `tail`.
bool is_path_ending(std::string_view s, std::string_view tail) {
    if (!s.ends_with(tail)) return false;
    return s.size() == tail.size() || s[s.size() - tail.size() - 1] == '/';
}

}  // namespace

bool is_instance_executable(std::string_view argv0) {
    static constexpr std::array<std::string_view, 3> EXECUTABLES{
        "murmel/app/voxlet", "Voxlet.app/Contents/MacOS/Voxlet", "bin/voxlet"};
    if (argv0 == "voxlet") return true;
    for (auto tail : EXECUTABLES)
        if (is_path_ending(argv0, tail)) return true;
    return false;
}

std::vector<pid_t> list_other_instances(const KillOptions& options) {
    const pid_t own = options.own_pid ? options.own_pid : getpid();
    std::vector<pid_t> pids;
    for (const auto& p : options.list ? options.list() : list_processes()) {
        if (p.pid == own) continue;
        if (options.is_instance ? options.is_instance(p.argv0) : is_instance_executable(p.argv0))
            pids.push_back(p.pid);
    }
    return pids;
}

void kill_other_instances(const KillOptions& options) {
    auto sleep = [&](std::chrono::milliseconds d) {
        if (options.sleep)
            options.sleep(d);
        else
            std::this_thread::sleep_for(d);
    };
    auto pids = list_other_instances(options);
    if (!pids.empty()) {
        for (pid_t pid : pids) ::kill(pid, SIGTERM);  // already gone or not ours: the next look lists again
        // A copy that quits keeps its live recording and lets its jobs finish: give it that time.
        for (std::chrono::milliseconds waited{0};;) {
            sleep(options.pass_pause);
            waited += options.pass_pause;
            pids = list_other_instances(options);
            if (pids.empty() || waited >= options.term_wait) break;
        }
        if (!pids.empty()) {
            for (pid_t pid : pids) ::kill(pid, SIGKILL);
            sleep(options.pass_pause);
        }
    }
    sleep(options.final_pause);
}

void restart_program(const std::filesystem::path& executable) {
    std::fflush(nullptr);
    close_extra_fds_on_exec();
    // Signals blocked by this image would stay blocked in the next one.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::string path = executable.string();
    char* const argv[] = {path.data(), nullptr};
    ::execv(path.c_str(), argv);
    throw std::system_error(errno, std::generic_category(), "cannot restart " + path);
}

}  // namespace murmel
