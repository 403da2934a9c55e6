/*
 * Chooses the display backend and the desktop from environment variables. The `_for` functions are
 * pure and take the values as arguments, so they can be tested with any inputs; `display_server`
 * and `desktop` feed them the real environment and keep the first answer.
 */
#include "murmel/base/session.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace murmel {
namespace {

// True only for a non-null, non-empty string, so an empty variable counts as unset.
bool set(const char* value) { return value && *value; }

}  // namespace

DisplayServer display_server_for(const char* forced, const char* session_type, const char* wayland_display,
                                 const char* x_display) {
    // A forced value other than "wayland" or "x11" is ignored, and detection goes on below.
    if (set(forced)) {
        if (std::string_view(forced) == "wayland") return DisplayServer::Wayland;
        if (std::string_view(forced) == "x11") return DisplayServer::X11;
    }
    if (!set(wayland_display)) return DisplayServer::X11;
    const bool x_session = set(session_type) && std::string_view(session_type) == "x11";
    // Example: XDG_SESSION_TYPE=x11 with both displays set gives X11; with DISPLAY unset it gives
    // Wayland.
    return x_session && set(x_display) ? DisplayServer::X11 : DisplayServer::Wayland;
}

DisplayServer display_server() {
    // A function-local static is initialised once, thread-safely, so later changes to the
    // environment are not seen.
    static const DisplayServer server =
        display_server_for(std::getenv("VOXLET_BACKEND"), std::getenv("XDG_SESSION_TYPE"),
                           std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
    return server;
}

Desktop desktop_for(const char* current_desktop) {
    std::string_view rest = set(current_desktop) ? current_desktop : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string name(rest.substr(0, colon));
        // ASCII-only lowercasing, so "GNOME" and "gnome" both match.
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name == "gnome") return Desktop::Gnome;
        if (name == "kde") return Desktop::Kde;
        // Example: "ubuntu:GNOME" skips "ubuntu", then reaches "gnome" and returns Gnome; after
        // the last entry, rest becomes empty.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return Desktop::Other;
}

Desktop desktop() {
    static const Desktop current = desktop_for(std::getenv("XDG_CURRENT_DESKTOP"));
    return current;
}

}  // namespace murmel
