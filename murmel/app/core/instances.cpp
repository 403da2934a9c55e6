#include "murmel/app/core/instances.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "murmel/base/control_client.h"
#include "murmel/base/log.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

constexpr const char* LOCK_FILE = "voxlet.lock";

/// True when `s` is `tail` or ends with "/" + `tail`.
bool is_path_ending(std::string_view s, std::string_view tail) {
    if (!s.ends_with(tail)) return false;
    return s.size() == tail.size() || s[s.size() - tail.size() - 1] == '/';
}

/// A write lock over the whole file; F_SETLK takes it, F_GETLK asks who holds it. Record locks,
/// not flock(): the system reports their holder's process id.
struct flock whole_file_lock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

files::Fd open_lock_file(const fs::path& path, int flags) {
    // O_NOFOLLOW: a link planted in place of the file would make the pid land elsewhere.
    files::Fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    return fd;
}

QuitAnswer ask_on_the_bus() {
    // Quit answers at once (the quitting runs after): a copy that is silent for 2 s has no
    // running loop, and would not act on SIGTERM either.
    const ControlReply reply = call_control("Quit", std::chrono::milliseconds(2000));
    if (reply.reached) return QuitAnswer::answered;
    if (reply.error.empty() || reply.error.starts_with("no session bus")) return QuitAnswer::not_on_bus;
    log::warn("the running copy did not answer: %s", reply.error.c_str());
    return QuitAnswer::no_answer;
}

/// Looks until the lock is free and takes it; none when `wait` passed first.
std::optional<InstanceLock> take_within(const fs::path& path, std::chrono::milliseconds wait,
                                        std::chrono::milliseconds every) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (auto lock = InstanceLock::try_take(path)) return lock;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace

bool is_instance_executable(std::string_view executable) {
    static constexpr std::array<std::string_view, 3> EXECUTABLES{
        "murmel/app/voxlet", "Voxlet.app/Contents/MacOS/Voxlet", "bin/voxlet"};
    for (auto tail : EXECUTABLES)
        if (is_path_ending(executable, tail)) return true;
    return false;
}

bool is_own_instance(pid_t pid) {
    if (pid <= 0 || pid == ::getpid()) return false;
    const std::optional<ProcessInfo> info = process_info(pid);
    return info && info->uid == ::getuid() && is_instance_executable(info->executable.string());
}

fs::path runtime_dir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') return xdg;
    const fs::path dir = fs::temp_directory_path() / ("voxlet-" + std::to_string(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + dir.string());
    // Someone else may have made it first in the shared folder: it must be this user's alone.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot look at " + dir.string());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw std::runtime_error(dir.string() + " is not a private folder of this user");
    return dir;
}

fs::path instance_lock_path() { return runtime_dir() / LOCK_FILE; }

std::optional<InstanceLock> InstanceLock::try_take(const fs::path& path) {
    files::Fd fd = open_lock_file(path, O_RDWR | O_CREAT);
    struct flock lock = whole_file_lock();
    if (::fcntl(fd.get(), F_SETLK, &lock) != 0) {
        if (errno == EACCES || errno == EAGAIN) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "cannot lock " + path.string());
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    return InstanceLock(std::move(fd));
}

pid_t InstanceLock::holder(const fs::path& path) {
    files::Fd fd;
    try {
        fd = open_lock_file(path, O_RDONLY);
    } catch (const std::system_error&) {
        return 0;
    }
    struct flock lock = whole_file_lock();
    if (::fcntl(fd.get(), F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
    return lock.l_pid;
}

pid_t InstanceLock::named(const fs::path& path) {
    try {
        const std::string text = files::read_file(path, 32);
        char* end = nullptr;
        const long pid = std::strtol(text.c_str(), &end, 10);
        return pid > 0 && end != text.c_str() && (*end == '\n' || *end == '\0') ? static_cast<pid_t>(pid) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<InstanceLock> replace_running_copy(const fs::path& lock_path, const ReplaceOptions& options) {
    try {
        // The holder as the system records it, once the file names it too (a copy starting this
        // very moment writes its pid just after taking the lock).
        pid_t running = 0;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);;) {
            if (auto lock = InstanceLock::try_take(lock_path)) return lock;
            running = InstanceLock::holder(lock_path);
            if ((running > 0 && running == InstanceLock::named(lock_path)) || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(options.look_every);
        }
        // Only this user's copy of the program is ever signalled: never a stranger that took the
        // file or whose pid the file names.
        const auto is_instance = options.is_instance ? options.is_instance : is_own_instance;
        if (running <= 0 || running != InstanceLock::named(lock_path) || !is_instance(running)) {
            log::warn("%s is held by process %d, which is not a running Voxlet; running without the lock",
                      lock_path.c_str(), static_cast<int>(running));
            return std::nullopt;
        }
        const QuitAnswer answer = (options.ask_to_quit ? options.ask_to_quit : ask_on_the_bus)();
        if (answer != QuitAnswer::no_answer) {
            if (answer == QuitAnswer::not_on_bus) ::kill(running, SIGTERM);  // the same orderly quit
            if (auto lock = take_within(lock_path, options.quit_wait, options.look_every)) return lock;
        }
        // Still the same process holding the lock: no pid reused since it was looked at.
        if (InstanceLock::holder(lock_path) == running) {
            log::warn("the running copy (%d) did not quit; ending it", static_cast<int>(running));
            ::kill(running, SIGKILL);
        }
        if (auto lock = take_within(lock_path, options.kill_wait, options.look_every)) return lock;
        log::warn("%s is still held; running without the lock", lock_path.c_str());
    } catch (const std::exception& e) {
        log::warn("no single-instance lock: %s", e.what());
    }
    return std::nullopt;
}

void restart_program(const fs::path& executable) {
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
