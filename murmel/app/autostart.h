#pragma once
// Starting Voxlet when the user logs in. On Linux and other freedesktop systems a desktop entry
// in $XDG_CONFIG_HOME/autostart names the running executable; on macOS the application's own
// login item (SMAppService, macOS 13 and later) does it.
//
// Threads: main thread (the menu).

#include <filesystem>
#include <memory>
#include <string>

#include "murmel/pipeline/paths.h"

namespace murmel {

/// The application's id: the name of its desktop entries and icon, and the macOS bundle id.
inline constexpr const char* APP_ID = "org.voxlet.Voxlet";

class Autostart {
public:
    virtual ~Autostart() = default;
    /// False where the system offers no way to do it (macOS before 13): the menu leaves it out.
    virtual bool available() const = 0;
    /// Whether Voxlet starts at login now.
    virtual bool enabled() const = 0;
    /// Turns starting at login on or off; throws std::runtime_error saying what failed.
    virtual void set_enabled(bool on) = 0;
};

/// This system's way, for the running executable.
std::unique_ptr<Autostart> make_autostart(const std::filesystem::path& executable);

/// <XDG config home>/autostart/org.voxlet.Voxlet.desktop. Throws when there is no home folder.
std::filesystem::path autostart_entry_path(const EnvLookup& env);

/// The Exec value that starts `executable`, quoted and escaped by the Desktop Entry rules.
std::string desktop_exec(const std::filesystem::path& executable);

/// The text of the autostart entry for `executable`.
std::string autostart_entry(const std::filesystem::path& executable);

/// A desktop entry file at `path` that starts `executable`: enabled while the file exists.
class DesktopEntryAutostart final : public Autostart {
public:
    DesktopEntryAutostart(std::filesystem::path path, std::filesystem::path executable)
        : path_(std::move(path)), executable_(std::move(executable)) {}
    bool available() const override { return true; }
    bool enabled() const override;
    /// Writes the entry (through a temporary file and a rename) or removes it.
    void set_enabled(bool on) override;

private:
    std::filesystem::path path_;
    std::filesystem::path executable_;
};

}  // namespace murmel
