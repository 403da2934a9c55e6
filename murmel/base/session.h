#pragma once
// Which desktop session the program runs in, and so which input and paste backend it uses. Linux
// builds both backends; the session's environment picks one once, when the program starts.

namespace murmel {

enum class DisplayServer { X11, Wayland };

/// The backend for a session described by these variables (each may be null):
/// `VOXLET_BACKEND` ("x11" or "wayland") wins; otherwise a reachable Wayland display
/// (`WAYLAND_DISPLAY`) means Wayland unless `XDG_SESSION_TYPE` says x11 and an X display is set;
/// otherwise X11.
DisplayServer display_server_for(const char* forced, const char* session_type, const char* wayland_display,
                                 const char* x_display);

/// This process's backend, read from its environment on the first call.
DisplayServer display_server();

/// The desktops whose own paths (portals, key bindings) the program uses beside the Wayland
/// protocols; wlroots compositors and the rest are Other and are told apart by what they offer.
enum class Desktop { Gnome, Kde, Other };

/// The desktop that `current_desktop` (XDG_CURRENT_DESKTOP: a colon-separated list such as
/// "ubuntu:GNOME", any case) names first; Other for none or null.
Desktop desktop_for(const char* current_desktop);

/// This process's desktop, read from its environment on the first call.
Desktop desktop();

}  // namespace murmel
