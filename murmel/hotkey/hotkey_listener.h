#pragma once
// Global hotkey: watches modifier changes system-wide through a listen-only event tap on a
// thread of its own and reports the configured hotkey as callbacks (called on that thread; they
// must return at once).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace murmel {

// Event flags and key codes, in the numbering every backend delivers.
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

/// How long start() waits for the listener thread to report.
inline constexpr std::chrono::milliseconds HOTKEY_READY_WAIT{5000};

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
    /// `handler` on this thread until stop() (in the program: for the rest of the process's life).
    virtual void run(Handler handler, std::function<void(const std::string& error)> ready) = 0;
    /// Asks a running run() to return soon; callable from any thread, also before run().
    virtual void stop() {}
};

/// This OS's event tap.
std::unique_ptr<EventTap> make_event_tap();

/// Turns flags-changed events into the hotkey's callbacks. Created and started on any thread;
/// after start() its state belongs to the listener thread, which is detached and never holds the
/// process open. Destroying the listener asks the tap to stop and never waits for it.
class HotkeyListener {
public:
    HotkeyListener(std::string kind, std::function<void()> on_press, std::function<void()> on_release,
                   std::function<void()> on_toggle, std::unique_ptr<EventTap> tap = nullptr,
                   std::chrono::milliseconds ready_wait = HOTKEY_READY_WAIT);
    ~HotkeyListener();
    HotkeyListener(const HotkeyListener&) = delete;
    HotkeyListener& operator=(const HotkeyListener&) = delete;

    /// Starts the listener thread and waits for it to report, at most `ready_wait`; throws
    /// std::runtime_error with the listener's message when it cannot work.
    void start();

    /// Handles one event (the detection table); called on the listener thread.
    void _handle(const FlagsChangedEvent& event);

private:
    struct Detector;
    // Shared with the detached listener thread, so a listener destroyed early leaves it valid.
    std::shared_ptr<Detector> _detector;
    std::shared_ptr<EventTap> _tap;
    std::chrono::milliseconds _ready_wait;
};

}  // namespace murmel
