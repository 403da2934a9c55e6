/*
 * Decides where the shipped resources and the user's data live, from the executable's location and
 * an environment lookup that tests can replace, and prepares the data folder. resolve_paths picks
 * development or packaged mode; prepare_data_dir works only in packaged mode, creating the folder
 * and copying the missing defaults before it calls tighten_data_files. loose_key_files only
 * reports key files that others can read and changes nothing.
 */
#include "murmel/pipeline/paths.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VOXLET_SOURCE_DIR
#error "VOXLET_SOURCE_DIR must name the absolute source folder murmel/"
#endif

namespace fs = std::filesystem;

namespace murmel {
namespace {

const char* const SHIPPED_FILES[] = {"config.yaml", "dictionary.yaml"};

// A variable set to an empty string counts as unset, so an empty HOME falls back just like a
// missing one.
std::optional<std::string> non_empty(const EnvLookup& env, const std::string& name) {
    auto v = env(name);
    if (v && v->empty()) return std::nullopt;
    return v;
}

fs::path home_dir(const EnvLookup& env) {
    if (auto home = non_empty(env, "HOME")) return *home;
    // No HOME (started by a service manager): the account's home folder.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    throw std::runtime_error("cannot find the home folder: HOME is not set");
}

/// The shipped resources beside an installed executable, if they are there.
std::optional<fs::path> packaged_resources(const fs::path& executable, Os os) {
    const fs::path dir = executable.parent_path();
    std::error_code ec;
    // Example: .../Contents/MacOS/voxlet gives .../Contents/Resources, and /usr/bin/voxlet gives
    // /usr/share/voxlet; a mac bundle without Resources still falls through to the share check.
    if (os == Os::mac && dir.filename() == "MacOS") {
        fs::path res = dir.parent_path() / "Resources";
        if (fs::is_directory(res, ec)) return res;
    }
    fs::path share = dir.parent_path() / "share" / "voxlet";
    // Errors from is_directory land in ec and count as absent, so a prefix that cannot be read
    // means development mode.
    if (fs::is_directory(share, ec)) return share;
    return std::nullopt;
}

fs::path packaged_data_dir(Os os, const EnvLookup& env) {
    if (os == Os::mac) return home_dir(env) / "Library" / "Application Support" / "Voxlet";
    return xdg_config_home(env) / "Voxlet";
}

/// Clears the permission bits outside `allowed` of a file or folder of the expected kind.
void tighten(const fs::path& path, mode_t allowed, bool folder) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the kind check and is left alone.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    const mode_t mode = st.st_mode & 07777;
    // Masking only clears bits: 0644 with 0600 allowed becomes 0600, and a folder at 0755 becomes
    // 0700; with the masks used here the setuid, setgid and sticky bits go too. A failed chmod is
    // ignored.
    if ((mode & ~allowed) != 0) (void)::chmod(path.c_str(), mode & allowed);
}

}  // namespace

fs::path xdg_config_home(const EnvLookup& env) {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (auto xdg = non_empty(env, "XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return *xdg;
    return home_dir(env) / ".config";
}

std::optional<std::string> process_env(const std::string& name) {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
}

Paths resolve_paths(const fs::path& executable, Os os, const EnvLookup& env, const fs::path& source_dir) {
    Paths p;
    if (auto resources = packaged_resources(executable, os)) {
        p.packaged = true;
        p.base_dir = *resources;
        p.data_dir = packaged_data_dir(os, env);
    } else {
        // Development mode keeps the user's data in the source folder itself.
        p.base_dir = source_dir;
        p.data_dir = source_dir;
    }
    // Computed in both modes, so a missing home folder throws even when the program runs from the
    // source folder.
    p.secrets_path = home_dir(env) / "Basalt Project" / ".secrets.env";
    return p;
}

Paths resolve_paths(const fs::path& executable) {
    return resolve_paths(executable, this_os(), process_env, fs::path(VOXLET_SOURCE_DIR));
}

void prepare_data_dir(const Paths& paths) {
    if (!paths.packaged) return;
    std::error_code ec;
    // Created 0700 from the start (the parents as the umask says): never readable by others,
    // not even for a moment.
    fs::create_directories(paths.data_dir.parent_path(), ec);
    // EEXIST is accepted here, and the is_directory check below then rejects a regular file
    // standing at that path.
    if (::mkdir(paths.data_dir.c_str(), 0700) != 0 && errno != EEXIST)
        ec = std::error_code(errno, std::generic_category());
    if (ec || !fs::is_directory(paths.data_dir))
        throw std::runtime_error("cannot create the data folder " + paths.data_dir.string() + ": " +
                                 (ec ? ec.message() : "not a folder"));
    for (const char* name : SHIPPED_FILES) {
        const fs::path target = paths.data_dir / name;
        // symlink_status counts any entry, even a dangling link, as present, so nothing already at
        // the target is replaced.
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
        const fs::path source = paths.base_dir / name;
        if (!fs::is_regular_file(source, ec))
            throw std::runtime_error("the shipped default " + source.string() + " is missing");
        // copy_options::none refuses to replace a file that appeared meanwhile (another copy
        // of the program starting at the same moment): that file is kept.
        if (!fs::copy_file(source, target, fs::copy_options::none, ec) && ec != std::errc::file_exists)
            throw std::runtime_error("cannot copy " + source.string() + " to " + target.string() + ": " +
                                     ec.message());
        // Only a copy this process made gets 0600; a file that another instance copied first is
        // left to tighten_data_files below.
        if (!ec) {
            // The settings can hold a proxy password: the user's alone, whatever the shipped mode.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
            if (ec)
                throw std::runtime_error("cannot set the permissions of " + target.string() + ": " +
                                         ec.message());
        }
    }
    tighten_data_files(paths);
}

void tighten_data_files(const Paths& paths) {
    tighten(paths.data_dir, 0700, true);
    for (const fs::path& file : {paths.config_path(), paths.dictionary_path(), paths.history_path(),
                                 paths.log_path(), fs::path(paths.log_path().string() + ".1")})
        tighten(file, 0600, false);
    for (const fs::path& folder : {paths.pending_dir(), paths.failed_dir()}) {
        tighten(folder, 0700, true);
        std::error_code ec;
        // A missing folder sets ec and the loop does nothing; subfolders are skipped because
        // tighten touches only regular files here.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            tighten(it->path(), 0600, false);
    }
}

std::vector<LooseKeyFile> loose_key_files(const Paths& paths) {
    std::vector<LooseKeyFile> out;
    for (const fs::path& file : {paths.env_path(), paths.secrets_path}) {
        struct stat st {};
        // stat follows links, unlike tighten; 0044 tests the group-read and other-read bits, so
        // 0640 is reported as 0640 and 0600 is not; an empty secrets path or a missing file is
        // skipped.
        if (file.empty() || ::stat(file.c_str(), &st) != 0 || (st.st_mode & 0044) == 0) continue;
        out.push_back({file, static_cast<unsigned>(st.st_mode & 07777)});
    }
    return out;
}

}  // namespace murmel
