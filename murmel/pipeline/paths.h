#pragma once
// Where the program keeps its files: the shipped resources (base_dir) and the data folder
// (data_dir), for development mode (running from the source folder) and packaged mode.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

struct Paths {
    bool packaged = false;               ///< installed, not run from the source folder
    std::filesystem::path base_dir;      ///< the shipped config.yaml / dictionary.yaml
    std::filesystem::path data_dir;      ///< the user's settings, keys, history, recordings
    std::filesystem::path secrets_path;  ///< a shared secrets file (~/Basalt Project/.secrets.env)

    std::filesystem::path config_path() const { return data_dir / "config.yaml"; }
    std::filesystem::path dictionary_path() const { return data_dir / "dictionary.yaml"; }
    std::filesystem::path env_path() const { return data_dir / ".env"; }
    std::filesystem::path history_path() const { return data_dir / "history.jsonl"; }  ///< HISTORY_PATH
    std::filesystem::path failed_dir() const { return data_dir / "failed"; }           ///< FAILED_DIR
    /// Recordings a job is working on; on the same file system as failed_dir.
    std::filesystem::path pending_dir() const { return data_dir / "pending"; }
    std::filesystem::path log_path() const { return data_dir / "murmel.log"; }
};

/// Resolves the mode and the folders for the running executable (its absolute path), on this
/// system, with the process environment.
Paths resolve_paths(const std::filesystem::path& executable);

enum class Os { linux_like, mac };
/// The system this build runs on (defined in paths_linux.cpp or paths_mac.cpp).
Os this_os();
/// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

/// The process environment as an EnvLookup.
std::optional<std::string> process_env(const std::string& name);

/// XDG_CONFIG_HOME when set and absolute, else $HOME/.config (the account's home folder when HOME
/// is unset). Throws std::runtime_error when there is no home folder either.
std::filesystem::path xdg_config_home(const EnvLookup& env);

/// The same for a given system and environment; `source_dir` is the source folder (development mode).
/// Packaged when the shipped resources sit beside the executable: <prefix>/share/voxlet for
/// <prefix>/bin/voxlet, or Contents/Resources for an executable in Contents/MacOS.
/// Throws std::runtime_error when no home folder can be found.
Paths resolve_paths(const std::filesystem::path& executable, Os os, const EnvLookup& env,
                    const std::filesystem::path& source_dir);

/// Packaged mode only: creates the data folder (mode 0700) and copies the missing shipped defaults
/// (mode 0600); never overwrites. Then tightens what is already there (tighten_data_files).
/// Throws std::runtime_error describing what failed.
void prepare_data_dir(const Paths& paths);

/// Takes group and other permissions away from the data folder, pending/ and failed/ (to 0700)
/// and from config.yaml, dictionary.yaml, history.jsonl, murmel.log, murmel.log.1 and the
/// recordings in pending/ and failed/ (to 0600). Never adds a permission; symbolic links and missing files are left alone;
/// failures are ignored (the files stay usable).
void tighten_data_files(const Paths& paths);

/// A key file that group or others may read, with its permission bits.
struct LooseKeyFile {
    std::filesystem::path file;
    unsigned mode = 0;
};

/// The key files (.env, the shared secrets file) that group or others may read; empty when there
/// is none.
std::vector<LooseKeyFile> loose_key_files(const Paths& paths);

}  // namespace murmel
