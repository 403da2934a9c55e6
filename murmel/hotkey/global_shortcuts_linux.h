#pragma once
// The program's shortcuts registered with the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), for Wayland sessions whose compositor shows no keys to
// other clients but runs shortcuts for them (KDE Plasma). Two shortcuts: "toggle" (one press
// starts, the next stops) and "hold" (recording while held: the portal sends Activated on the
// press and Deactivated on the release). The desktop keeps them; the user can rebind them in its
// settings, and the portal answers with the keys they are bound to now.
//
// Threads: start() on any thread; the callbacks run on the portal client's thread and must return
// at once.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "murmel/hotkey/hotkey_listener.h"

namespace murmel {

/// The keys the program asks for; the desktop may give others (taken, or changed by the user).
inline constexpr const char* PORTAL_TOGGLE_TRIGGER = "CTRL+ALT+D";
inline constexpr const char* PORTAL_HOLD_TRIGGER = "CTRL+ALT+H";

/// True when the session bus has a portal with GlobalShortcuts (asked once, then remembered).
bool global_shortcuts_offered();

class PortalShortcuts final : public DesktopHotkeys {
public:
    struct Callbacks {
        std::function<void()> press, release, toggle;
    };
    /// `bus_address`: the portal's bus; empty: the session bus.
    explicit PortalShortcuts(Callbacks callbacks, std::string bus_address = {});
    /// Closes the session: the desktop stops sending the shortcuts (and lets their keys through).
    ~PortalShortcuts() override;
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    /// Opens the portal session and binds both shortcuts, waiting at most `limit`; throws
    /// std::runtime_error with the reason (in Russian, for a notice).
    void start(std::chrono::milliseconds limit = std::chrono::seconds(20));

    /// The keys bound now, as the desktop describes them ("Ctrl+Alt+D"); the asked-for keys when
    /// the desktop did not say.
    std::string toggle_keys() const override;
    std::string hold_keys() const override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace murmel
