#pragma once
// A shortcut that the desktop itself runs, for sessions where the program hears no keys (GNOME on
// Wayland: a custom keybinding whose command is `voxlet-cli toggle`). The program offers it once
// and the menu shows and removes it.
//
// Threads: main thread (each call runs the desktop's settings tool and waits for it briefly).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace murmel {

class DesktopShortcut {
public:
    virtual ~DesktopShortcut() = default;
    /// The keys it offers, as people read them ("Super+Shift+D").
    virtual std::string offered_keys() const = 0;
    /// The keys of the program's shortcut as the desktop has them now; none when it is not set.
    virtual std::optional<std::string> current() = 0;
    /// Sets the program's shortcut beside the user's own; throws std::runtime_error.
    virtual void add() = 0;
    /// Removes the program's shortcut only; throws std::runtime_error.
    virtual void remove() = 0;
};

/// This session's desktop shortcut, running `cli` (voxlet-cli) with "toggle"; nullptr where the
/// program hears its own hotkey or the desktop has no such settings.
std::unique_ptr<DesktopShortcut> make_desktop_shortcut(const std::filesystem::path& cli);

}  // namespace murmel
