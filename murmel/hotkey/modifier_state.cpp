/*
 * Tracks held modifiers from X key events: the table pairs the eight side-specific modifier
 * keycodes with ModifierKey, and key() updates the held set and reports the change, while fn has
 * no entry and is never reported.
 */
#include "murmel/hotkey/modifier_state.h"

#include <array>

namespace murmel {
namespace {

struct XModifier {
    int x_keycode;
    ModifierKey key;
};

constexpr std::array<XModifier, 8> X_MODIFIERS{{
    {X_SHIFT_L, ModifierKey::left_shift},
    {X_SHIFT_R, ModifierKey::right_shift},
    {X_CONTROL_L, ModifierKey::left_control},
    {X_CONTROL_R, ModifierKey::right_control},
    {X_ALT_L, ModifierKey::left_alt},
    {X_ALT_R, ModifierKey::right_alt},
    {X_SUPER_L, ModifierKey::left_super},
    {X_SUPER_R, ModifierKey::right_super},
}};

}  // namespace

std::optional<ModifierChange> ModifierState::key(int x_keycode, bool down) {
    for (const auto& m : X_MODIFIERS) {
        if (m.x_keycode != x_keycode) continue;
        // A repeated press of a key already held, or a release of one not held, yields none and
        // leaves the set as it is.
        if (_held.has(m.key) == down) return std::nullopt;
        _held = _held.with(m.key, down);
        return ModifierChange{m.key, _held};
    }
    return std::nullopt;
}

}  // namespace murmel
