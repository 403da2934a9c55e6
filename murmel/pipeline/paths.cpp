#include "murmel/pipeline/paths.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#ifndef VOXLET_SOURCE_DIR
#error "VOXLET_SOURCE_DIR must name the absolute source folder murmel/"
#endif

namespace fs = std::filesystem;

namespace murmel {
namespace {

const char* const SHIPPED_FILES[] = {"config.yaml", "dictionary.yaml"};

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
    if (os == Os::mac && dir.filename() == "MacOS") {
        fs::path res = dir.parent_path() / "Resources";
        if (fs::is_directory(res, ec)) return res;
    }
    fs::path share = dir.parent_path() / "share" / "voxlet";
    if (fs::is_directory(share, ec)) return share;
    return std::nullopt;
}

fs::path packaged_data_dir(Os os, const EnvLookup& env) {
    if (os == Os::mac) return home_dir(env) / "Library" / "Application Support" / "Voxlet";
    return xdg_config_home(env) / "Voxlet";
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
        p.frozen = true;
        p.base_dir = *resources;
        p.data_dir = packaged_data_dir(os, env);
    } else {
        p.base_dir = source_dir;
        p.data_dir = source_dir;
    }
    p.secrets_path = home_dir(env) / "Basalt Project" / ".secrets.env";
    return p;
}

Paths resolve_paths(const fs::path& executable) {
    return resolve_paths(executable, this_os(), process_env, fs::path(VOXLET_SOURCE_DIR));
}

void prepare_data_dir(const Paths& paths) {
    if (!paths.frozen) return;
    std::error_code ec;
    fs::create_directories(paths.data_dir, ec);
    if (ec || !fs::is_directory(paths.data_dir))
        throw std::runtime_error("cannot create the data folder " + paths.data_dir.string() + ": " +
                                 (ec ? ec.message() : "not a folder"));
    for (const char* name : SHIPPED_FILES) {
        const fs::path target = paths.data_dir / name;
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
        const fs::path source = paths.base_dir / name;
        if (!fs::is_regular_file(source, ec))
            throw std::runtime_error("the shipped default " + source.string() + " is missing");
        // copy_options::none refuses to replace a file that appeared meanwhile (another copy
        // of the program starting at the same moment): that file is kept.
        if (!fs::copy_file(source, target, fs::copy_options::none, ec) && ec != std::errc::file_exists)
            throw std::runtime_error("cannot copy " + source.string() + " to " + target.string() + ": " +
                                     ec.message());
        if (!ec) {
            fs::permissions(target, fs::status(source).permissions(), fs::perm_options::replace, ec);
            if (ec)
                throw std::runtime_error("cannot set the permissions of " + target.string() + ": " +
                                         ec.message());
        }
    }
}

}  // namespace murmel
