#pragma once
// One running copy at a time, and restarting in place. Another copy would see every hotkey press
// as well and toggle recording twice, so start-up stops the others first.
//
// Start-up code on the main thread; restart_program from the main thread (menu commands).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

struct ProcessInfo {
    pid_t pid = 0;
    std::string argv0;  ///< the first word of the command line, exactly as started
};

/// The running processes of this user with their first command-line word; processes without a
/// command line (kernel threads, zombies) are left out.
std::vector<ProcessInfo> list_processes();

/// True when a command line starting with `argv0` runs one of the program's executables: the
/// development build (…/murmel/app/voxlet), the macOS bundle (…/Voxlet.app/Contents/MacOS/Voxlet)
/// or an installed copy (…/bin/voxlet, or "voxlet" found through PATH). Arguments never count,
/// so an editor that has murmel/app/main.cpp open is not a copy.
bool is_instance_executable(std::string_view argv0);

struct KillOptions {
    std::chrono::milliseconds pass_pause{500};             ///< after each signal pass, and between looks
    /// How long copies may take to end after SIGTERM (they finish running jobs for up to 3 s).
    std::chrono::milliseconds term_wait{3500};
    std::chrono::milliseconds final_pause{300};            ///< once, at the end
    std::function<void(std::chrono::milliseconds)> sleep;  ///< empty: really sleep
    std::function<bool(std::string_view)> is_instance;     ///< empty: is_instance_executable
    std::function<std::vector<ProcessInfo>()> list;        ///< empty: list_processes
    pid_t own_pid = 0;                                     ///< 0: getpid()
};

/// The other running copies (never the own process id).
std::vector<pid_t> list_other_instances(const KillOptions& options = {});

/// SIGTERM to every other copy, then a look every pass pause until none is left or term_wait has
/// passed; SIGKILL to those still listed, pause; then the final pause. Failures to signal are
/// ignored.
void kill_other_instances(const KillOptions& options = {});

/// The absolute path of the running executable (symbolic links resolved).
std::filesystem::path executable_path(const char* argv0);

/// Replaces the process image with a fresh start of `executable` and no arguments; the process id
/// stays. Only returns by throwing std::system_error when the image cannot be replaced.
[[noreturn]] void restart_program(const std::filesystem::path& executable);

/// Marks every descriptor above standard error close-on-exec (those of a restarted image would
/// otherwise leak into it). OS-specific; best effort.
void close_extra_fds_on_exec();

}  // namespace murmel
