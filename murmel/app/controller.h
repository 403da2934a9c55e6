#pragma once
// The dictation controller: MurmelApp's state machine. It drains the event queue, drives the
// recorder (toggle with debounce, hold-to-talk with a tap latch), starts recognition jobs, and
// keeps the status title, the indicator, sounds and notifications in step with the state; the
// tick runs the processing watchdog, the indicator's seconds counter and the end of the error
// flash.
//
// Threads: constructed and used on the main thread only. Other threads reach it through the
// event queue.

#include <cstdint>
#include <optional>
#include <string>

#include "murmel/app/event_queue.h"
#include "murmel/app/shell.h"

namespace murmel {

inline constexpr double TAP_THRESHOLD = 0.4;
inline constexpr double TOGGLE_DEBOUNCE = 0.3;
inline constexpr std::int64_t PROCESSING_HARD_LIMIT = 120;
inline constexpr double ERROR_FLASH = 4.0;
/// Characters of the last dictation shown in the menu.
inline constexpr std::size_t LAST_TITLE_CHARS = 60;

class Controller {
public:
    /// `pill` may be null (indicator off). Nothing is shown until the first _set_state.
    Controller(Shell& shell, Sounds& sounds, RecorderControl& recorder, EventQueue& events,
               JobLauncher& jobs, const Clock& clock, const SettingsView& settings,
               Indicator* pill = nullptr);

    /// The drain: handles queued events until the queue is empty (timer, every 0.05 s).
    void poll_events();
    /// The watchdog, the seconds counter and the end of the error flash (timer, every 1 s).
    void tick();

    /// Sets the state: status title (with " Voxlet" when show_name is on) and indicator.
    void _set_state(const std::string& icon);
    /// Plays a named sound when the sounds setting is on.
    void _play(const std::string& name);
    /// Posts a notification; failures are dropped.
    void _notify(const std::string& text);

    /// The toggle hotkey: debounced start or stop.
    void _on_toggle();
    /// Hold mode: the key went down at `ts`.
    void _on_press(double ts);
    /// Hold mode: the key went up at `ts`.
    void _on_release(double ts);
    /// Shows processing, plays the stop sound and starts a recognition job.
    void _stop_and_process();
    /// Starts the recorder: the recording state and sound, or the microphone error event.
    bool _start_recording();

    /// Forgets the hold-mode press (cancelling a recording).
    void _clear_press_time() { _press_time.reset(); }

    const std::string& icon() const { return _icon; }
    const std::optional<std::string>& last_text() const { return _last_text; }
    RecorderControl& recorder() { return recorder_; }

private:
    void _handle(const Event& event);

    Shell& shell_;
    Sounds& sounds_;
    RecorderControl& recorder_;
    EventQueue& events_;
    JobLauncher& jobs_;
    const Clock& clock_;
    const SettingsView& settings_;
    Indicator* pill_;

    std::optional<double> _press_time;
    double _last_toggle = 0.0;
    std::optional<std::string> _last_text;
    std::string _icon = ICON_IDLE;
    std::optional<double> _processing_since;
    double _error_until = 0.0;
};

}  // namespace murmel
