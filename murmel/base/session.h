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

}  // namespace murmel
