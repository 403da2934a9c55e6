#pragma once
// The macOS event tap's listener loop, written over the few Quartz calls it makes so that the
// order of its steps, its failure messages and its reaction to disabled-tap notices run in tests
// on every OS. event_tap_mac.mm implements QuartzTapCalls with the real functions.

#include <cstdint>
#include <functional>
#include <string>

#include "murmel/hotkey/hotkey_listener.h"

namespace murmel {

/// The failure text when no event tap can be created.
inline constexpr const char* TAP_CREATE_FAILED =
    "Не удалось создать event tap. Выдай права: System Settings → Privacy & Security → Input "
    "Monitoring (Мониторинг ввода) — добавь Voxlet (или Terminal, если запускаешь из терминала), и "
    "перезапусти через Spotlight.";
/// The failure text when the Input Monitoring permission is missing.
inline constexpr const char* LISTEN_ACCESS_MISSING =
    "Нет права «Мониторинг ввода» — хоткей не слышит клавиши. Открой System Settings → Privacy & "
    "Security → Input Monitoring (Мониторинг ввода), включи Voxlet и перезапусти (Cmd+Space → "
    "Voxlet).";

// Event flags of a flags-changed event (CGEventFlags with the device-dependent NX bits) and the
// virtual key codes of the modifier keys.
inline constexpr std::uint64_t NX_DEVICELCTLKEYMASK = 0x01;
inline constexpr std::uint64_t NX_DEVICELSHIFTKEYMASK = 0x02;
inline constexpr std::uint64_t NX_DEVICERSHIFTKEYMASK = 0x04;
inline constexpr std::uint64_t NX_DEVICELCMDKEYMASK = 0x08;
inline constexpr std::uint64_t NX_DEVICERCMDKEYMASK = 0x10;
inline constexpr std::uint64_t NX_DEVICELALTKEYMASK = 0x20;
inline constexpr std::uint64_t NX_DEVICERALTKEYMASK = 0x40;
inline constexpr std::uint64_t NX_DEVICERCTLKEYMASK = 0x2000;
inline constexpr std::uint64_t kCGEventFlagMaskShift = 0x00020000;
inline constexpr std::uint64_t kCGEventFlagMaskControl = 0x00040000;
inline constexpr std::uint64_t kCGEventFlagMaskAlternate = 0x00080000;
inline constexpr std::uint64_t kCGEventFlagMaskCommand = 0x00100000;
inline constexpr std::uint64_t kCGEventFlagMaskSecondaryFn = 0x00800000;
inline constexpr std::int64_t RIGHT_OPTION_KEYCODE = 61;

/// A flags-changed event in the program's terms. A side-less flag (an event without the
/// device-dependent bits, as some remote-control tools post) counts as the left key.
ModifierChange quartz_modifier_change(std::int64_t keycode, std::uint64_t flags);

// Event types a Quartz tap callback receives (CGEventType values).
inline constexpr std::uint32_t TAP_EVENT_FLAGS_CHANGED = 12;
inline constexpr std::uint32_t TAP_DISABLED_BY_TIMEOUT = 0xFFFFFFFEu;
inline constexpr std::uint32_t TAP_DISABLED_BY_USER_INPUT = 0xFFFFFFFFu;

/// The Quartz calls of one listener thread. Used only on that thread (the tap callback runs there
/// too, from the run loop).
class QuartzTapCalls {
public:
    virtual ~QuartzTapCalls() = default;
    /// CGPreflightListenEventAccess: whether Input Monitoring is granted.
    virtual bool preflight_listen_access() = 0;
    /// CGRequestListenEventAccess: shows the system prompt once.
    virtual void request_listen_access() = 0;
    /// CGEventTapCreate at the session tap, head insert, listen-only, flags-changed events only;
    /// false when no tap was created.
    virtual bool create_tap() = 0;
    /// Adds the tap's run-loop source to this thread's run loop in the common modes.
    virtual void add_source_to_run_loop() = 0;
    /// CGEventTapEnable.
    virtual void enable_tap(bool enable) = 0;
    /// Runs this thread's run loop until the tap is asked to stop.
    virtual void run_loop() = 0;
};

/// The listener loop: permission check (with the prompt), tap creation, run-loop source, enable,
/// then `ready` with an empty text and the run loop; on a failure `ready` gets the message and
/// the function returns.
void run_quartz_listener(QuartzTapCalls& calls, const std::function<void(const std::string&)>& ready);

/// The tap callback's work for one notice: a disabled-tap notice re-enables the tap; a
/// flags-changed event is read (`read_event` is called only then) and handed to `handler`.
/// Never throws: a failure of the handler is written to standard error.
void handle_tap_notice(QuartzTapCalls& calls, std::uint32_t type,
                       const std::function<ModifierChange()>& read_event,
                       const EventTap::Handler& handler) noexcept;

}  // namespace murmel
