#pragma once
// Linux's two paste backends; the functions of paster.h pick one by the session.

#include <chrono>
#include <cstdint>
#include <optional>

#include "murmel/paster/paster.h"

namespace murmel {

/// The X selections, served by this process's own selection owner.
Pasteboard& x11_pasteboard();
/// The same on XWayland, whose compositor hands the clipboard on to its Wayland clients: an offer
/// waits until the compositor has looked at it (at most a moment).
Pasteboard& xwayland_pasteboard();
/// The paste keystroke through XTest.
KeyPoster& x11_key_poster();
/// Another X client holds the keyboard grab.
bool x11_secure_input_active();
/// The X server is reachable and has XTest.
bool x11_xtest_available();
/// The keystroke through the RemoteDesktop portal (remote_desktop_linux.h), one for the program's
/// life with its restore token in the paster's state folder; nullptr when the session bus has no
/// portal that offers a keyboard. Asks the portal on the first call only.
KeyPoster* remote_desktop_key_poster();
/// The window manager's active window.
std::optional<std::uint64_t> x11_focused_window();
/// Asks the window manager to activate `window`; true once it is active (within `timeout`).
bool x11_focus_window(std::uint64_t window, std::chrono::milliseconds timeout);

}  // namespace murmel
