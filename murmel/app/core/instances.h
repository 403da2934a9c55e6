#pragma once
// One running copy at a time, and restarting in place. Another copy would see every hotkey press
// as well and toggle recording twice, so a start replaces the running copy.
//
// The running copy holds a lock on a file in the user's runtime folder, and the file names its
// process id. A new start that finds the lock taken asks that copy to quit through the control
// interface on the session bus (it keeps its recording and gives its jobs their time, as on
// quit), or with SIGTERM where it is not on the bus, and waits until the lock is let go. A copy
// that does not answer, or does not end in time, gets SIGKILL, but only when the system's record
// of the lock, the file and the process agree that it is this user's copy of the program.
//
// Start-up code on the main thread; restart_program from the main thread (menu commands).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "murmel/base/files.h"

namespace murmel {

/// True when `executable` is one of the program's executables: the development build
/// (…/murmel/app/voxlet), the macOS bundle (…/Voxlet.app/Contents/MacOS/Voxlet) or an installed
/// copy (…/bin/voxlet).
bool is_instance_executable(std::string_view executable);

/// What the system says about a running process.
struct ProcessInfo {
    uid_t uid = 0;
    std::filesystem::path executable;  ///< absolute, symbolic links resolved
};
/// None when there is no such process or it cannot be looked at. OS-specific.
std::optional<ProcessInfo> process_info(pid_t pid);

/// True when `pid` is a process of this user running one of the program's executables.
bool is_own_instance(pid_t pid);

/// The folder for the lock file: $XDG_RUNTIME_DIR, else a folder of this user's own in the
/// temporary folder (created 0700; refused when it is a link, another user's, or open to others).
/// Throws std::runtime_error saying why there is none.
std::filesystem::path runtime_dir();
/// runtime_dir()/voxlet.lock.
std::filesystem::path instance_lock_path();

/// This process's hold on the lock file. The system lets go of it when the process ends or
/// replaces its image (the descriptor is close-on-exec), so a crash leaves no stale lock. A
/// record lock: the holding process must not open the file otherwise, as closing any of its
/// descriptors of the file lets go of the lock.
class InstanceLock {
public:
    /// Takes the lock and writes this process's id into the file; none when another process
    /// holds it. Throws std::system_error when the file cannot be opened or written.
    static std::optional<InstanceLock> try_take(const std::filesystem::path& path);
    /// The process holding the lock on `path` by the system's record, or 0 when none does.
    static pid_t holder(const std::filesystem::path& path);
    /// The process id the file names, or 0 when it names none.
    static pid_t named(const std::filesystem::path& path);

private:
    explicit InstanceLock(files::Fd fd) : fd_(std::move(fd)) {}
    files::Fd fd_;
};

/// How a running copy answered the request to quit.
enum class QuitAnswer {
    answered,    ///< it is quitting
    not_on_bus,  ///< no session bus, or nobody owns the program's name on it
    no_answer,   ///< it owns the name but did not answer in time: it is not running its loop
};

struct ReplaceOptions {
    /// Asks the running copy to quit; empty: the Quit method on the session bus.
    std::function<QuitAnswer()> ask_to_quit;
    /// Whether `pid` may be signalled; empty: is_own_instance.
    std::function<bool(pid_t)> is_instance;
    /// How long a copy that quits may take: its jobs' 3 s, the last notice, and some slack.
    std::chrono::milliseconds quit_wait{5000};
    /// How long a killed copy may take to be gone.
    std::chrono::milliseconds kill_wait{2000};
    std::chrono::milliseconds look_every{50};
};

/// Takes the instance lock at `lock_path`, replacing the running copy that holds it (see the top
/// of this header). None, with the reason logged, when the lock cannot be had: the program then
/// runs without it.
std::optional<InstanceLock> replace_running_copy(const std::filesystem::path& lock_path,
                                                 const ReplaceOptions& options = {});

/// The absolute path of the running executable (symbolic links resolved).
std::filesystem::path executable_path(const char* argv0);

/// Replaces the process image with a fresh start of `executable` and no arguments; the process id
/// stays. Only returns by throwing std::system_error when the image cannot be replaced.
[[noreturn]] void restart_program(const std::filesystem::path& executable);

/// Marks every descriptor above standard error close-on-exec (those of a restarted image would
/// otherwise leak into it). OS-specific; best effort.
void close_extra_fds_on_exec();

}  // namespace murmel
