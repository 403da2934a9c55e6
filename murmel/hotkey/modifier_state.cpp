#include "murmel/hotkey/modifier_state.h"

#include <array>

namespace murmel {
namespace {

struct Modifier {
    int x_keycode;
    std::int64_t mac_keycode;
    std::uint64_t flag;
    std::uint64_t device_bit;
};

constexpr std::array<Modifier, 8> MODIFIERS{{
    {X_SHIFT_L, 56, kCGEventFlagMaskShift, NX_DEVICELSHIFTKEYMASK},
    {X_SHIFT_R, 60, kCGEventFlagMaskShift, NX_DEVICERSHIFTKEYMASK},
    {X_CONTROL_L, 59, kCGEventFlagMaskControl, NX_DEVICELCTLKEYMASK},
    {X_CONTROL_R, 62, kCGEventFlagMaskControl, NX_DEVICERCTLKEYMASK},
    {X_ALT_L, 58, kCGEventFlagMaskAlternate, NX_DEVICELALTKEYMASK},
    {X_ALT_R, RIGHT_OPTION_KEYCODE, kCGEventFlagMaskAlternate, NX_DEVICERALTKEYMASK},
    {X_SUPER_L, 55, kCGEventFlagMaskCommand, NX_DEVICELCMDKEYMASK},
    {X_SUPER_R, 54, kCGEventFlagMaskCommand, NX_DEVICERCMDKEYMASK},
}};

}  // namespace

std::optional<FlagsChangedEvent> ModifierState::key(int x_keycode, bool down) {
    for (std::size_t i = 0; i < MODIFIERS.size(); ++i) {
        if (MODIFIERS[i].x_keycode != x_keycode) continue;
        const std::uint32_t bit = 1U << i;
        if (((_down & bit) != 0) == down) return std::nullopt;
        _down = down ? (_down | bit) : (_down & ~bit);
        return FlagsChangedEvent{MODIFIERS[i].mac_keycode, flags()};
    }
    return std::nullopt;
}

std::uint64_t ModifierState::flags() const {
    std::uint64_t flags = 0;
    for (std::size_t i = 0; i < MODIFIERS.size(); ++i)
        if ((_down & (1U << i)) != 0) flags |= MODIFIERS[i].flag | MODIFIERS[i].device_bit;
    return flags;
}

}  // namespace murmel
