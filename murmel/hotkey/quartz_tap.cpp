/*
 * Translates macOS flags-changed events into ModifierChange and runs the tap's listener thread
 * over the QuartzTapCalls interface. quartz_modifier_change reads the side-specific bits from the
 * flags and falls back to the left key when only the side-less flag is set. run_quartz_listener
 * orders the permission check, tap creation and run loop, and reports once through `ready`.
 * handle_tap_notice is the callback's body: it re-enables a disabled tap and passes flags-changed
 * events to the handler.
 */
#include "murmel/hotkey/quartz_tap.h"

#include <array>
#include <exception>

#include "murmel/base/log.h"

namespace murmel {
namespace {

struct QuartzModifier {
    std::int64_t keycode;
    ModifierKey key;
    std::uint64_t side_bit;  // the device-dependent bit
    std::uint64_t flag;      // the side-less flag
};

// Shift, control, alt and super are laid out left then right so the fallback loop can step by two;
// fn comes last, has no side bit, and so is read from its side-less flag.
constexpr std::array<QuartzModifier, 9> QUARTZ_MODIFIERS{{
    {56, ModifierKey::left_shift, NX_DEVICELSHIFTKEYMASK, kCGEventFlagMaskShift},
    {60, ModifierKey::right_shift, NX_DEVICERSHIFTKEYMASK, kCGEventFlagMaskShift},
    {59, ModifierKey::left_control, NX_DEVICELCTLKEYMASK, kCGEventFlagMaskControl},
    {62, ModifierKey::right_control, NX_DEVICERCTLKEYMASK, kCGEventFlagMaskControl},
    {58, ModifierKey::left_alt, NX_DEVICELALTKEYMASK, kCGEventFlagMaskAlternate},
    {RIGHT_OPTION_KEYCODE, ModifierKey::right_alt, NX_DEVICERALTKEYMASK, kCGEventFlagMaskAlternate},
    {55, ModifierKey::left_super, NX_DEVICELCMDKEYMASK, kCGEventFlagMaskCommand},
    {54, ModifierKey::right_super, NX_DEVICERCMDKEYMASK, kCGEventFlagMaskCommand},
    {63, ModifierKey::fn, 0, kCGEventFlagMaskSecondaryFn},
}};

}  // namespace

ModifierChange quartz_modifier_change(std::int64_t keycode, std::uint64_t flags) {
    ModifierChange change;
    for (std::size_t i = 0; i < QUARTZ_MODIFIERS.size(); ++i) {
        const auto& m = QUARTZ_MODIFIERS[i];
        // change.key stays empty for any keycode not in the table.
        if (m.keycode == keycode) change.key = m.key;
        if (m.side_bit != 0 ? (flags & m.side_bit) != 0 : (flags & m.flag) != 0) change.held = change.held.with(m.key);
    }
    // A side-less flag with neither side's bit: the left key (the table lists left before right).
    for (std::size_t i = 0; i + 1 < QUARTZ_MODIFIERS.size(); i += 2) {
        const auto& left = QUARTZ_MODIFIERS[i];
        const auto& right = QUARTZ_MODIFIERS[i + 1];
        // Example: flags 0x00020000 with neither 0x02 nor 0x04 adds left_shift; with 0x04 also
        // set, right_shift was already added above and nothing more is.
        if ((flags & left.flag) != 0 && (flags & (left.side_bit | right.side_bit)) == 0)
            change.held = change.held.with(left.key);
    }
    return change;
}

void run_quartz_listener(QuartzTapCalls& calls, const std::function<void(const std::string&)>& ready) {
    // Without Input Monitoring a tap may be created yet see nothing, so the grant is required;
    // the request only shows the prompt, and a tap made before the grant stays deaf: relaunch.
    if (!calls.preflight_listen_access()) {
        calls.request_listen_access();
        ready(LISTEN_ACCESS_MISSING);
        return;
    }
    if (!calls.create_tap()) {
        ready(TAP_CREATE_FAILED);
        return;
    }
    calls.add_source_to_run_loop();
    calls.enable_tap(true);
    // start() learns of success only here; run_loop then blocks this thread, delivering events to
    // the tap callback, until the tap is asked to stop.
    ready("");
    calls.run_loop();
}

void handle_tap_notice(QuartzTapCalls& calls, std::uint32_t type,
                       const std::function<ModifierChange()>& read_event,
                       const EventTap::Handler& handler) noexcept {
    try {
        // A tap disabled by timeout or by user input delivers nothing more until it is enabled
        // again.
        if (type == TAP_DISABLED_BY_TIMEOUT || type == TAP_DISABLED_BY_USER_INPUT) {
            calls.enable_tap(true);
            return;
        }
        if (type != TAP_EVENT_FLAGS_CHANGED) return;
        handler(read_event());
    } catch (const std::exception& e) {
        log::error("hotkey: event handling failed: %s", e.what());
    } catch (...) {
        log::error("hotkey: event handling failed");
    }
}

}  // namespace murmel
