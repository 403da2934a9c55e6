#pragma once
// voxlet-cli: recognises WAV files (given ones, or the kept recordings in failed/) with the
// program's own data folder, settings, keys and pipeline, without any user interface.
//
// Threads: runs on the calling thread only.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "murmel/pipeline/paths.h"
#include "murmel/pipeline/service.h"

namespace murmel::cli {

/// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  ///< some recognition failed (or the pipeline cannot start)
inline constexpr int EXIT_USAGE = 2;   ///< unknown command, missing file, not a readable WAV
inline constexpr int EXIT_NOT_RUNNING = 3;  ///< a control command found no running program

/// The usage text printed by --help.
std::string usage();

/// Empty when `path` is a readable RIFF/WAVE file, else a message saying what is wrong.
std::string wav_problem(const std::filesystem::path& path);

/// The .wav files of `dir`, oldest (modification time, then name) first; empty when the folder
/// does not exist.
std::vector<std::filesystem::path> kept_recordings(const std::filesystem::path& dir);

/// False for the command lines that only print (--help, --version, none) and for the commands to
/// the running program: they run without the data folder.
bool needs_data_folder(const std::vector<std::string>& args);

/// Runs one command line (without the program name): final texts to `out`, warnings, failures
/// and progress to `err`. Returns the exit status.
int run(const std::vector<std::string>& args, const Paths& paths, std::ostream& out,
        std::ostream& err, const PostTiming& timing = {});

}  // namespace murmel::cli
