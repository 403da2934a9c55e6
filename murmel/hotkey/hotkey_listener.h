#pragma once
// Global hotkey: watches modifier changes system-wide through a listen-only event tap on a
// thread of its own and reports the configured hotkey as callbacks (called on that thread; they
// must return at once). The detection speaks only ModifierKey; each OS's tap translates.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "murmel/base/hotkey_kind.h"

namespace murmel {

/// The modifier keys hotkeys are made of, told apart by side. Every backend turns its own key
/// codes into these.
enum class ModifierKey : std::uint8_t {
    left_shift,
    right_shift,
    left_control,
    right_control,
    left_alt,  ///< Option on a Mac keyboard
    right_alt,
    left_super,  ///< Command on a Mac keyboard
    right_super,
    fn,
};

/// A set of modifier keys.
class Modifiers {
public:
    constexpr Modifiers() = default;
    constexpr Modifiers(std::initializer_list<ModifierKey> keys) {
        for (auto k : keys) _bits |= bit(k);
    }
    constexpr bool has(ModifierKey k) const { return (_bits & bit(k)) != 0; }
    constexpr bool any_shift() const { return has(ModifierKey::left_shift) || has(ModifierKey::right_shift); }
    constexpr bool any_alt() const { return has(ModifierKey::left_alt) || has(ModifierKey::right_alt); }
    constexpr Modifiers with(ModifierKey k, bool held = true) const {
        Modifiers m = *this;
        m._bits = held ? (m._bits | bit(k)) : (m._bits & static_cast<std::uint16_t>(~bit(k)));
        return m;
    }
    constexpr bool empty() const { return _bits == 0; }
    friend constexpr bool operator==(Modifiers, Modifiers) = default;

private:
    static constexpr std::uint16_t bit(ModifierKey k) { return static_cast<std::uint16_t>(1U << static_cast<unsigned>(k)); }
    std::uint16_t _bits = 0;
};

/// One change of the modifier keys: the key that changed (none for a key outside ModifierKey,
/// such as Caps Lock) and every modifier key held after the change.
struct ModifierChange {
    std::optional<ModifierKey> key;
    Modifiers held;
    friend bool operator==(const ModifierChange&, const ModifierChange&) = default;
};

/// How long start() waits for the listener thread to report.
inline constexpr std::chrono::milliseconds HOTKEY_READY_WAIT{5000};

/// One OS's event tap. run() is called on the listener thread.
class EventTap {
public:
    using Handler = std::function<void(const ModifierChange&)>;
    virtual ~EventTap() = default;
    /// Checks permission and creates the tap on the calling thread, then calls `ready` with an
    /// empty text (tap works) or the failure message, and on success delivers events to
    /// `handler` on this thread until stop() (in the program: for the rest of the process's life).
    virtual void run(Handler handler, std::function<void(const std::string& error)> ready) = 0;
    /// Asks a running run() to return soon; callable from any thread, also before run().
    virtual void stop() {}
};

/// This session's event tap (see hotkey_source).
std::unique_ptr<EventTap> make_event_tap();

/// Where the session's hotkey is heard.
enum class HotkeySource {
    display_server,  ///< the X server's or the window server's key events
    input_devices,   ///< the keyboards' input devices, read directly (Wayland, the `input` group)
    desktop_portal,  ///< shortcuts the desktop runs for the program (KDE's GlobalShortcuts portal)
    none,            ///< nowhere: the compositor's own bindings call voxlet-cli (Wayland)
};
/// The hotkey's source in this session; none means make_event_tap() must not be used.
HotkeySource hotkey_source();

/// The program's shortcuts as the desktop runs them (HotkeySource::desktop_portal): "toggle", and
/// "hold" whose press and release arrive apart. Dropping it gives them back to the desktop.
class DesktopHotkeys {
public:
    virtual ~DesktopHotkeys() = default;
    /// The keys bound now, as the desktop names them ("Ctrl+Alt+D").
    virtual std::string toggle_keys() const = 0;
    virtual std::string hold_keys() const = 0;
};

/// Registers the shortcuts with the desktop; the callbacks run on a thread of the registration's
/// and must return at once. Throws std::runtime_error with the reason (for a notice). Only where
/// hotkey_source() is desktop_portal.
std::unique_ptr<DesktopHotkeys> start_desktop_hotkeys(std::function<void()> on_press, std::function<void()> on_release,
                                                      std::function<void()> on_toggle);

/// Turns modifier changes into the hotkey's callbacks. Created and started on any thread;
/// after start() its state belongs to the listener thread, which is detached and never holds the
/// process open. Destroying the listener asks the tap to stop and never waits for it.
class HotkeyListener {
public:
    HotkeyListener(HotkeyKind kind, std::function<void()> on_press, std::function<void()> on_release,
                   std::function<void()> on_toggle, std::unique_ptr<EventTap> tap = nullptr,
                   std::chrono::milliseconds ready_wait = HOTKEY_READY_WAIT);
    ~HotkeyListener();
    HotkeyListener(const HotkeyListener&) = delete;
    HotkeyListener& operator=(const HotkeyListener&) = delete;

    /// Starts the listener thread and waits for it to report, at most `ready_wait`; throws
    /// std::runtime_error with the listener's message when it cannot work.
    void start();

    /// Handles one event (the detection table); called on the listener thread.
    void _handle(const ModifierChange& change);

private:
    struct Detector;
    // Shared with the detached listener thread, so a listener destroyed early leaves it valid.
    std::shared_ptr<Detector> _detector;
    std::shared_ptr<EventTap> _tap;
    std::chrono::milliseconds _ready_wait;
};

}  // namespace murmel
