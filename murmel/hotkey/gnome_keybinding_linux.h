#pragma once
// GNOME's custom keyboard shortcuts (the media-keys plugin of gnome-settings-daemon runs their
// commands): the program's own entry, added beside the user's entries and removed again, never
// touching theirs. Settings are read and written through the `gsettings` tool, run with an
// argument vector (no shell).
//
// Threads: any; each call runs gsettings and waits for it (a few milliseconds). Not on a path that
// must not block.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel::gnome {

inline constexpr const char* MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr const char* CUSTOM_BINDING = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
/// The program's own entry.
inline constexpr const char* VOXLET_BINDING_PATH =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/voxlet/";
/// The keys it offers, in GTK's accelerator syntax, and as people read them.
inline constexpr const char* VOXLET_KEYS = "<Super><Shift>d";
inline constexpr const char* VOXLET_KEYS_READABLE = "Super+Shift+D";

/// The list of paths in GVariant text ("['/a/', '/b/']", "@as []"); none when the text is not a
/// list of plain settings paths (anything else is left alone rather than risk losing it).
std::optional<std::vector<std::string>> parse_path_list(std::string_view text);
/// The list as gsettings takes it.
std::string format_path_list(const std::vector<std::string>& paths);
/// Keys as GNOME writes them ("<Super><Shift>d") as people read them ("Super+Shift+D"): no angle
/// brackets, which notifications would take for markup.
std::string readable_keys(std::string_view accelerator);
/// A command line for GNOME, which splits it like a shell: the path quoted when it needs it.
std::string command_for(const std::string& program, const std::string& argument);

class CustomKeybinding {
public:
    /// Runs gsettings with these arguments; its standard output, or none when it failed.
    using Runner = std::function<std::optional<std::string>(const std::vector<std::string>& args)>;

    /// `command`: what the binding runs (e.g. command_for(voxlet-cli, "toggle")).
    explicit CustomKeybinding(std::string command, Runner run = {});

    /// True when the settings have GNOME's media-keys schema.
    bool available();
    /// The keys of the program's entry (VOXLET_KEYS unless the user changed them) when the entry
    /// is in the list; none otherwise.
    std::optional<std::string> current();
    /// Appends the program's entry to the list (once) and sets its name, command and keys.
    /// Throws std::runtime_error when gsettings fails or the list cannot be read.
    void add();
    /// Takes the program's entry out of the list and resets its keys; the user's entries stay.
    void remove();

private:
    std::optional<std::vector<std::string>> _list();
    std::string _get(const std::string& key);
    void _set(const std::string& key, const std::string& value);
    void _set_list(const std::vector<std::string>& paths);

    std::string command_;
    Runner run_;
};

/// gsettings from PATH, run without a shell; none when it cannot start or exits non-zero.
std::optional<std::string> run_gsettings(const std::vector<std::string>& args);

}  // namespace murmel::gnome
