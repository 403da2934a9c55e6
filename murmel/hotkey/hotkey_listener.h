#pragma once
// Global hotkey: watches modifier changes system-wide through a listen-only event tap on a
// thread of its own and reports the configured hotkey as callbacks (called on that thread; they
// must return at once).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace murmel {

// Event flags and key codes, in the numbering every backend delivers.
inline constexpr std::uint64_t NX_DEVICERALTKEYMASK = 0x40;
inline constexpr std::uint64_t NX_DEVICERSHIFTKEYMASK = 0x04;
inline constexpr std::uint64_t kCGEventFlagMaskShift = 0x00020000;
inline constexpr std::uint64_t kCGEventFlagMaskControl = 0x00040000;
inline constexpr std::uint64_t kCGEventFlagMaskAlternate = 0x00080000;
inline constexpr std::uint64_t kCGEventFlagMaskCommand = 0x00100000;
inline constexpr std::uint64_t kCGEventFlagMaskSecondaryFn = 0x00800000;
inline constexpr std::int64_t RIGHT_OPTION_KEYCODE = 61;

/// A flags-changed event as a macOS event tap delivers it.
struct FlagsChangedEvent {
    std::int64_t keycode = 0;
    std::uint64_t flags = 0;
};

/// One OS's event tap. run() is called on the listener thread.
class EventTap {
public:
    using Handler = std::function<void(const FlagsChangedEvent&)>;
    virtual ~EventTap() = default;
    /// Checks permission and creates the tap on the calling thread, then calls `ready` with an
    /// empty text (tap works) or the failure message, and on success delivers events to
    /// `handler` on this thread for the rest of the process's life.
    virtual void run(Handler handler, std::function<void(const std::string& error)> ready) = 0;
};

/// This OS's event tap.
std::unique_ptr<EventTap> make_event_tap();

class HotkeyListener {
public:
    HotkeyListener(std::string kind, std::function<void()> on_press, std::function<void()> on_release,
                   std::function<void()> on_toggle, std::unique_ptr<EventTap> tap = nullptr);

    /// Starts the listener thread and waits for it to report, at most 5 s; throws
    /// std::runtime_error with the listener's message when it cannot work.
    void start();

    /// Handles one event (the detection table); called on the listener thread.
    void _handle(const FlagsChangedEvent& event);

private:
    std::string kind_;
    std::function<void()> on_press_, on_release_, on_toggle_;
    std::shared_ptr<EventTap> _tap;
    bool _combo_active = false;
};

}  // namespace murmel
