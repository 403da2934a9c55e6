#pragma once
// The modifier state an X11 tap keeps: X keycodes (evdev numbering, as Xorg and Xwayland use)
// in, macOS-shaped flags-changed events out. Pure logic, owned by the listener thread.

#include <cstdint>
#include <optional>

#include "murmel/hotkey/hotkey_listener.h"

namespace murmel {

// X keycodes of the modifier keys, told apart by position, never by keysym.
inline constexpr int X_SHIFT_L = 50;
inline constexpr int X_SHIFT_R = 62;
inline constexpr int X_CONTROL_L = 37;
inline constexpr int X_CONTROL_R = 105;
inline constexpr int X_ALT_L = 64;
inline constexpr int X_ALT_R = 108;
inline constexpr int X_SUPER_L = 133;
inline constexpr int X_SUPER_R = 134;

class ModifierState {
public:
    /// Records a press or release of X keycode `x_keycode`; returns the flags-changed event when
    /// it changed the state of a modifier key, none for other keys and repeats.
    std::optional<FlagsChangedEvent> key(int x_keycode, bool down);
    /// The flags of the current state, with the device-dependent bits.
    std::uint64_t flags() const;

private:
    std::uint32_t _down = 0;  // one bit per entry of the modifier table
};

}  // namespace murmel
