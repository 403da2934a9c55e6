#pragma once
// The program's command line: --selfcheck, --version and --help; any other option is refused
// with status 2 before anything starts. Words that do not start with "-" are ignored, as before.
//
// Main thread, once, at start.

#include <string>

#include "murmel/pipeline/paths.h"

namespace murmel {

enum class LaunchMode { run, selfcheck, version, help, usage_error };

struct CommandLine {
    LaunchMode mode = LaunchMode::run;
    std::string error;  ///< usage_error only: what is wrong, for standard error
};

inline constexpr int EXIT_USAGE = 2;

/// Reads the arguments after the program name. An unknown option wins over everything; then
/// --help, then --version, then --selfcheck, wherever they stand.
CommandLine parse_command_line(int argc, char** argv);

/// "voxlet VERSION\n".
std::string version_text();

/// The --help text: the options, the data folder in use with the files in it, the shipped
/// defaults, and how to quit and restart.
std::string help_text(const Paths& paths);

}  // namespace murmel
