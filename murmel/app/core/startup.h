#pragma once
// The entry point's first steps: the command line, the data folder, --selfcheck, the log file,
// replacing the running copy.
// The application object follows in main().
//
// Main thread, once, before any user interface or other thread exists.

#include <filesystem>
#include <optional>

#include "murmel/app/core/instances.h"
#include "murmel/pipeline/paths.h"

namespace murmel {

inline constexpr const char* SELFCHECK_FLAG = "--selfcheck";

struct Startup {
    std::filesystem::path executable;  ///< absolute; restart_program starts it again
    Paths paths;
    std::optional<int> exit_status;  ///< set when the process ends here
    /// Held for the life of the process: this is the running copy now.
    std::optional<InstanceLock> instance;
};

/// True when any argument after the program name equals --selfcheck.
bool has_selfcheck_flag(int argc, char** argv);

/// Constructs the pipeline object (settings, dictionary, keys, HTTP client) and prints
/// "selfcheck ok". Returns 0, or 1 with the failure's description on standard error.
int run_selfcheck(const Paths& paths);

/// Reads the command line (an unknown option ends with status 2, --version and
/// --help with 0), resolves and prepares the data folder (a failure ends with status 1), runs
/// --selfcheck (ends with its status), redirects output to the log when not on a terminal
/// (log::redirect_output_to_log), and replaces the running copy (replace_running_copy).
Startup run_startup(int argc, char** argv);

}  // namespace murmel
