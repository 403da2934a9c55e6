#pragma once
// Which key combination is the hotkey. The settings read it from config.yaml (the `hotkey` key,
// spelt there as Config::hotkey_name gives it), the menu offers it, the hotkey listener detects it.
// Here, below both, so that neither needs the other; no names, no Qt.

#include <cstdint>

namespace murmel {

enum class HotkeyKind : std::uint8_t {
    right_opt_shift,  ///< right Alt/Option + right Shift together: press to start, again to stop
    right_option,     ///< right Alt/Option held: talk while held; a short tap latches
    fn_shift,         ///< Fn + either Shift together: press to start, again to stop
};

}  // namespace murmel
