// The session picks the tap: the X server's events under X11; under Wayland, whose compositors
// show no keys to other clients, the keyboards' input devices where the user may read them, else
// KDE's GlobalShortcuts portal.

#include "murmel/base/session.h"
#include "murmel/hotkey/desktop_shortcut.h"
#include "murmel/hotkey/evdev_tap.h"
#include "murmel/hotkey/event_tap_linux.h"
#include "murmel/hotkey/global_shortcuts_linux.h"
#include "murmel/hotkey/gnome_keybinding_linux.h"

namespace murmel {

HotkeySource hotkey_source() {
    if (display_server() == DisplayServer::X11) return HotkeySource::display_server;
    if (evdev_keyboards_readable()) return HotkeySource::input_devices;
    if (desktop() == Desktop::Kde && global_shortcuts_offered()) return HotkeySource::desktop_portal;
    return HotkeySource::none;
}

std::unique_ptr<DesktopHotkeys> start_desktop_hotkeys(std::function<void()> on_press, std::function<void()> on_release,
                                                      std::function<void()> on_toggle) {
    auto shortcuts = std::make_unique<PortalShortcuts>(
        PortalShortcuts::Callbacks{std::move(on_press), std::move(on_release), std::move(on_toggle)});
    shortcuts->start();
    return shortcuts;
}

std::unique_ptr<EventTap> make_event_tap() {
    return display_server() == DisplayServer::X11 ? make_x11_event_tap() : make_evdev_tap();
}

namespace {

class GnomeShortcut final : public DesktopShortcut {
public:
    explicit GnomeShortcut(std::string command) : binding_(std::move(command)) {}
    bool available() { return binding_.available(); }
    std::string offered_keys() const override { return gnome::VOXLET_KEYS_READABLE; }
    std::optional<std::string> current() override {
        const auto keys = binding_.current();
        return keys ? std::optional(gnome::readable_keys(*keys)) : std::nullopt;
    }
    void add() override { binding_.add(); }
    void remove() override { binding_.remove(); }

private:
    gnome::CustomKeybinding binding_;
};

}  // namespace

std::unique_ptr<DesktopShortcut> make_desktop_shortcut(const std::filesystem::path& cli) {
    if (display_server() != DisplayServer::Wayland || desktop() != Desktop::Gnome) return nullptr;
    if (hotkey_source() != HotkeySource::none) return nullptr;
    std::error_code error;
    // The installed voxlet-cli by its full path: the desktop's PATH may not have its folder.
    const std::string program = std::filesystem::exists(cli, error) ? cli.string() : "voxlet-cli";
    auto shortcut = std::make_unique<GnomeShortcut>(gnome::command_for(program, "toggle"));
    if (!shortcut->available()) return nullptr;
    return shortcut;
}

}  // namespace murmel
