/*
 * Chooses, from the hotkey's source in this session, the notice for the user, the log line and
 * whether the program runs its own listener. A marker file keeps a notice from being shown again
 * until its text changes.
 */
#include "murmel/app/core/hotkey_policy.h"

#include <fstream>
#include <iterator>

#include "murmel/base/log.h"
#include "murmel/texts/texts.h"

namespace murmel {

HotkeyPlan plan_hotkey(HotkeySource source, const std::optional<std::string>& desktop_keys,
                       std::string_view desktops) {
    HotkeyPlan plan;
    // Appends the desktop's binding lines only when no desktop shortcut keys are known and the
    // desktop has lines; it appends, so it runs after notice is set.
    const auto bindings = [&] {
        // Without a shortcut of the desktop's, the lines to bind one by hand.
        if (const std::string lines = texts::bindings_for_desktop(desktops); !desktop_keys && !lines.empty())
            plan.notice += "\n" + lines;
    };
    switch (source) {
        case HotkeySource::display_server:
            // The default plan: empty notice and log line, own listener on.
            return plan;
        case HotkeySource::input_devices:
            plan.notice = desktop_keys ? texts::gnome_shortcut_set(*desktop_keys) : texts::WAYLAND_HOTKEY_DEVICES;
            plan.log_line = "from /dev/input";
            break;
        case HotkeySource::desktop_portal:
            plan.notice = desktop_keys ? texts::portal_shortcuts_set(*desktop_keys) : texts::WAYLAND_HOTKEY_NONE;
            plan.log_line = desktop_keys ? "through the desktop's GlobalShortcuts portal" : "through voxlet-cli only";
            plan.own_listener = false;
            bindings();
            break;
        case HotkeySource::none:
            plan.notice = desktop_keys ? texts::gnome_shortcut_set(*desktop_keys) : texts::WAYLAND_HOTKEY_NONE;
            plan.log_line = desktop_keys ? "through the desktop's shortcut" : "through voxlet-cli only";
            plan.own_listener = false;
            bindings();
            break;
    }
    return plan;
}

std::optional<std::string> listener_failure_notice(HotkeySource source, const std::string& why) {
    // Only the input-devices source can go on without its listener; any other gets none.
    if (source != HotkeySource::input_devices) return std::nullopt;
    return why + "\n" + texts::WAYLAND_HOTKEY_NONE;
}

bool announce_once(const std::filesystem::path& marker, const std::string& text) {
    std::error_code error;
    // With the error_code overload, a marker whose existence cannot be checked counts as absent
    // and is rewritten.
    if (std::filesystem::exists(marker, error)) {
        std::ifstream in(marker, std::ios::binary);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (said == text) return false;
    }
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed write is only logged; true is still returned, so the notice is shown.
    if (!out) log::warn("cannot write %s", marker.c_str());
    return true;
}

}  // namespace murmel
