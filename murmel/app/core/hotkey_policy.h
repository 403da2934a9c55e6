#pragma once
// How the hotkey reaches the program in this session, and what the user is told about it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "murmel/hotkey/hotkey_listener.h"

namespace murmel {

/// The file in the data folder that remembers the desktop shortcut was offered.
inline constexpr const char* SHORTCUT_ASKED_FILE = ".desktop-shortcut-asked";
/// The file in the data folder that holds the last hotkey notice of a Wayland session.
inline constexpr const char* HOTKEY_NOTICE_FILE = ".hotkey-notice";

struct HotkeyPlan {
    /// Said once per data folder, and again when it changes (announce_once); empty: nothing.
    std::string notice;
    /// For the log: where the hotkey comes from in a Wayland session; empty elsewhere.
    std::string_view log_line;
    /// Whether the program listens for its hotkey itself.
    bool own_listener = true;
};

/// The plan for `source`. `desktop_keys`: the keys of the desktop's own shortcut for the program,
/// when one was set (GNOME), or of the shortcuts the desktop runs for it (the portal's, as
/// texts::portal_keys puts them); `desktops`: XDG_CURRENT_DESKTOP, whose binding lines the notice gives
/// when the program hears no key of its own.
HotkeyPlan plan_hotkey(HotkeySource source, const std::optional<std::string>& desktop_keys,
                       std::string_view desktops);

/// When the program's own listener cannot start: the notice to show while the program goes on
/// without it (the compositor's bindings still reach it), or none when it cannot go on.
std::optional<std::string> listener_failure_notice(HotkeySource source, const std::string& why);

/// True when `text` differs from what `marker` holds, which it then holds: a notice is said once,
/// and again when it changes. A marker that cannot be written: said every time rather than never.
bool announce_once(const std::filesystem::path& marker, const std::string& text);

}  // namespace murmel
