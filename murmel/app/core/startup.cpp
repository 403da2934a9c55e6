/*
 * Runs the program's first steps in order and reports through Startup whether the process ends
 * here. Usage errors and --version stop before any folder is touched. --help stops after the paths
 * are resolved but before the data folder is prepared, and --selfcheck after preparing it.
 * Otherwise output goes to the log and the running copy is replaced.
 */
#include "murmel/app/core/startup.h"

#include <cstdio>
#include <exception>
#include <string_view>

#include "murmel/app/core/command_line.h"
#include "murmel/app/core/instances.h"
#include "murmel/base/log.h"
#include "murmel/pipeline/pipeline.h"

namespace murmel {

bool has_selfcheck_flag(int argc, char** argv) {
    // Starts at 1 to skip the program name; null entries are passed over.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == SELFCHECK_FLAG) return true;
    return false;
}

int run_selfcheck(const Paths& paths) {
    try {
        // Building the pipeline is the whole check: any exception from its construction is the
        // failure.
        const Pipeline pipeline(paths);  // settings, dictionary, keys, HTTP client; no request
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fputs("selfcheck ok\n", stdout);
    std::fflush(stdout);
    return 0;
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
        // argv[0] is read only when argc is above zero.
        s.executable = executable_path(argc > 0 ? argv[0] : nullptr);
        s.paths = resolve_paths(s.executable);
        if (command_line.mode == LaunchMode::help) {  // names the folder, creates nothing
            std::fputs(help_text(s.paths).c_str(), stdout);
            s.exit_status = 0;
            return s;
        }
        prepare_data_dir(s.paths);
    } catch (const std::exception& e) {
        log::error("%s", e.what());
        s.exit_status = 1;
        return s;
    }
    if (command_line.mode == LaunchMode::selfcheck) {
        s.exit_status = run_selfcheck(s.paths);
        return s;
    }
    // Redirected before the lock is taken, so the lock's warning goes into the log.
    log::redirect_output_to_log(s.paths.log_path());
    try {
        s.instance = replace_running_copy(instance_lock_path());
    } catch (const std::exception& e) {
        log::warn("no single-instance lock: %s", e.what());  // no runtime folder: run all the same
    }
    return s;
}

}  // namespace murmel
