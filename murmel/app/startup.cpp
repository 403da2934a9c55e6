/*
 * Turns the command line into a Startup. A usage error, the version or help is answered at once
 * and sets only an exit status. Otherwise the executable's paths are resolved and the data folder
 * is prepared; a self-check then builds a Pipeline and reports, while a normal start sends stdout
 * and stderr into the log and calls kill_other_instances. The log functions share one mutex and
 * the recorded log path: redirect_output_to_log records the log it opened, and
 * rotate_log_when_full, called later, moves that log aside once it is full and reopens it on
 * descriptors 1 and 2.
 */
#include "murmel/app/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

#include "murmel/app/command_line.h"
#include "murmel/app/instances.h"
#include "murmel/pipeline/pipeline.h"

namespace murmel {

bool has_selfcheck_flag(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == SELFCHECK_FLAG) return true;
    return false;
}

int run_selfcheck(const Paths& paths) {
    try {
        // Constructing the Pipeline is the whole check: any exception it throws is the failure,
        // printed with its message, with exit status 1.
        const Pipeline pipeline(paths);  // settings, dictionary, keys, HTTP client; no request
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fputs("selfcheck ok\n", stdout);
    std::fflush(stdout);
    return 0;
}

namespace {

std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

std::filesystem::path& redirected_log() {  // the log that 1 and 2 point at; empty when none
    static std::filesystem::path path;
    return path;
}

// A log of exactly MAX_LOG_BYTES already counts as full.
bool is_full(const struct stat& st) { return static_cast<std::uintmax_t>(st.st_size) >= MAX_LOG_BYTES; }

/// murmel.log becomes murmel.log.1, replacing the older one.
void move_to_old(const std::filesystem::path& log_path) {
    (void)::rename(log_path.c_str(), (log_path.string() + ".1").c_str());
}

/// Opens the log for appending and makes it descriptors 1 and 2.
bool point_output_at(const std::filesystem::path& log_path) {
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Flushing first sends text still buffered for the old destination there, and not into the
    // log.
    std::fflush(stdout);
    std::fflush(stderr);
    // dup2 leaves close-on-exec off on 1 and 2: a restarted image writes to the same log.
    const bool ok = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool redirect_output_to_log(const std::filesystem::path& log_path) {
    // With stderr on a terminal, output stays there and no path is recorded, so
    // rotate_log_when_full later does nothing.
    if (::isatty(STDERR_FILENO)) return false;
    std::lock_guard lock(log_mutex());
    // A log found full at start is moved aside before opening, so the new run begins with an empty
    // file.
    if (struct stat st {}; ::stat(log_path.c_str(), &st) == 0 && is_full(st)) move_to_old(log_path);
    if (!point_output_at(log_path)) {
        std::fprintf(stderr, "cannot open the log %s: %s\n", log_path.c_str(), std::strerror(errno));
        return false;
    }
    // Line buffering makes each line reach the file when written; a file would otherwise get full
    // buffering.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    redirected_log() = log_path;
    return true;
}

void rotate_log_when_full() {
    std::lock_guard lock(log_mutex());
    const std::filesystem::path& log_path = redirected_log();
    struct stat st {};
    // fstat on descriptor 2 measures the file output goes to now, which after a failed reopen is
    // the moved one.
    if (log_path.empty() || ::fstat(STDERR_FILENO, &st) != 0 || !is_full(st)) return;
    std::fflush(stdout);
    std::fflush(stderr);
    move_to_old(log_path);
    // When a new log cannot be opened, writing goes on into the old one.
    (void)point_output_at(log_path);
}

Startup run_startup(int argc, char** argv) {
    Startup s;
    const CommandLine command_line = parse_command_line(argc, argv);
    if (command_line.mode == LaunchMode::usage_error) {
        std::fputs(command_line.error.c_str(), stderr);
        s.exit_status = EXIT_USAGE;
        return s;
    }
    if (command_line.mode == LaunchMode::version) {
        std::fputs(version_text().c_str(), stdout);
        s.exit_status = 0;
        return s;
    }
    try {
        // With argc 0 there is no argv[0], and executable_path gets nullptr.
        s.executable = executable_path(argc > 0 ? argv[0] : nullptr);
        s.paths = resolve_paths(s.executable);
        if (command_line.mode == LaunchMode::help) {  // names the folder, creates nothing
            std::fputs(help_text(s.paths).c_str(), stdout);
            s.exit_status = 0;
            return s;
        }
        prepare_data_dir(s.paths);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        s.exit_status = 1;
        return s;
    }
    if (command_line.mode == LaunchMode::selfcheck) {
        s.exit_status = run_selfcheck(s.paths);
        return s;
    }
    // Redirection comes only after the self-check, so its verdict reaches the caller's terminal or
    // pipe. When it fails, output stays where it was.
    redirect_output_to_log(s.paths.log_path());
    kill_other_instances();
    return s;
}

}  // namespace murmel
