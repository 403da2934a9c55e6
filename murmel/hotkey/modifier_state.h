#pragma once
// The modifier state an X11 tap keeps: X keycodes (evdev numbering, as Xorg and Xwayland use)
// in, modifier changes out. Pure logic, owned by the listener thread.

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

// The X11 tap's failure texts.
inline constexpr const char* X_DISPLAY_MISSING =
    "Горячая клавиша не работает: нет X-дисплея (переменная DISPLAY не задана или сервер недоступен). "
    "Voxlet работает в сеансе X11.";
inline constexpr const char* XINPUT_MISSING =
    "Горячая клавиша не работает: X-сервер не поддерживает XInput 2.2, без него клавиши не слышны.";

class ModifierState {
public:
    /// Records a press or release of X keycode `x_keycode`; returns the change when it changed
    /// the state of a modifier key, none for other keys and repeats.
    std::optional<ModifierChange> key(int x_keycode, bool down);
    /// The modifier keys held now.
    Modifiers held() const { return _held; }

private:
    Modifiers _held;
};

}  // namespace murmel
