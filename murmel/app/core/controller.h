#pragma once
// The dictation controller: MurmelApp's state machine. It drains the event queue, drives the
// recorder (toggle with debounce, hold-to-talk with a tap latch) and ends every recording itself,
// starts recognition jobs, keeps one processing watchdog per job, and runs quit and restart:
// a live recording is kept, running jobs get up to QUIT_GRACE seconds, the recordings of those
// still running then are kept and named, and the process ends.
//
// State: the phase (idle, recording, error flash) and the set of jobs in flight are kept apart;
// the status title and the indicator are derived from both, never stored.
//
// Threads: constructed and used on the main thread only. Other threads reach it through the
// event queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "murmel/app/core/event_queue.h"
#include "murmel/app/core/job_ticket.h"
#include "murmel/app/core/shell.h"
#include "murmel/base/control_names.h"

namespace murmel {

/// Hold mode: a key held no longer than this is a tap, which latches the recording on.
inline constexpr std::chrono::milliseconds TAP_THRESHOLD{400};
/// A toggle this soon after the last one is a bounce.
inline constexpr std::chrono::milliseconds TOGGLE_DEBOUNCE{300};
/// A job that has run more whole seconds than this is given up by its watchdog.
inline constexpr std::chrono::seconds PROCESSING_HARD_LIMIT{120};
/// How long an error's symbol stays (until the first tick after it).
inline constexpr std::chrono::seconds ERROR_FLASH{4};
/// The time running jobs get to finish when the program quits or restarts.
inline constexpr std::chrono::seconds QUIT_GRACE{3};
/// Characters of the last dictation shown in the menu.
inline constexpr std::size_t LAST_TITLE_CHARS = 60;

enum class Phase { idle, recording, error_flash };

/// How the process ends once quitting is over: `restart` starts it afresh. Returns only in tests.
using ExitFn = std::function<void(bool restart)>;

class Controller {
public:
    /// `pill` may be null (indicator off). Nothing is shown until the first show().
    Controller(Shell& shell, Sounds& sounds, RecorderControl& recorder, EventQueue& events, JobLauncher& jobs,
               const Clock& clock, const SettingsView& settings, Indicator* pill = nullptr, ExitFn exit = {});

    /// The drain: handles queued events until the queue is empty (timer, every 0.05 s).
    void poll_events();
    /// The watchdogs, the seconds counter, the end of the error flash and of quitting (timer,
    /// every 1 s).
    void tick();

    /// Shows the derived state on the status item and the indicator. While processing, the
    /// indicator's seconds counter starts with the first tick (`counting`) and then follows the
    /// oldest job in flight. Only what changed is set.
    void show(bool counting = false);
    /// Plays a sound when the sounds setting is on.
    void play(Sound sound);
    /// Posts a notification and writes it to the log; failures to post are dropped.
    void notify(const std::string& text);

    /// The menu's cancel: ends a live recording without recognising it.
    void cancel_recording();
    /// Quit or restart: keeps a live recording, then waits for the jobs (at most QUIT_GRACE).
    void request_quit(bool restart);

    /// Called with every job's end, after the controller handled it (the retry queue listens).
    void set_job_listener(std::function<void(const ev::JobEnded&)> listener) { job_listener_ = std::move(listener); }

    Phase phase() const { return phase_; }
    /// True once quit or restart was asked for.
    bool quitting() const { return quitting_.has_value(); }
    std::size_t jobs_in_flight() const { return jobs_.size(); }
    /// The state shown now, derived from the phase and the jobs.
    IndicatorState state() const;
    /// What the control interface reports: recording (with its seconds so far), processing or idle.
    struct Status {
        ControlState state = ControlState::idle;
        std::chrono::duration<double> recorded{0};
    };
    Status status() const;
    const std::optional<std::string>& last_text() const { return _last_text; }

private:
    using Time = Clock::Monotonic::time_point;
    struct InFlight {
        std::shared_ptr<JobTicket> ticket;
        Time since{};
    };
    struct Quitting {
        bool restart = false;
        Time until{};
        bool done = false;
    };

    void _handle(const Event& event);
    void _on_toggle();
    void _on_press(ev::KeyTime ts);
    void _on_release(ev::KeyTime ts);
    void _on_job_ended(const ev::JobEnded& ended);
    /// Remembers a dictation's text and titles the menu's last-dictation entry with it.
    void _set_last_text(const std::string& text);
    /// Ends the recording and starts its job.
    void _stop_and_process();
    /// Starts the recorder: the recording phase and sound, or the microphone error.
    bool _start_recording();
    /// An error: the flash (unless recording), the sound, the notification.
    void _error(const std::string& text);
    void _watchdogs(Time now);
    void _finish_quit_when_ready(Time now);

    Shell& shell_;
    Sounds& sounds_;
    RecorderControl& recorder_;
    EventQueue& events_;
    JobLauncher& jobs_launcher_;
    const Clock& clock_;
    const SettingsView& settings_;
    Indicator* pill_;
    ExitFn exit_;
    std::function<void(const ev::JobEnded&)> job_listener_;

    Phase phase_ = Phase::idle;
    std::map<JobId, InFlight> jobs_;
    JobId next_job_ = 1;
    std::optional<Quitting> quitting_;
    std::optional<ev::KeyTime> _press_time;
    Time _recording_since{};
    /// The live recording's input was found silent (said once per recording).
    bool _input_silent = false;
    std::optional<Time> _last_toggle;  ///< none before the first toggle
    std::optional<std::string> _last_text;
    Time _error_until{};
    /// The processing counter runs: a tick came since processing was last entered.
    bool counting_ = false;
    struct ShownTitle {
        IndicatorState state;
        bool named;
        bool operator==(const ShownTitle&) const = default;
    };
    struct ShownPill {
        IndicatorState state;
        std::optional<std::chrono::seconds> elapsed;
        bool operator==(const ShownPill&) const = default;
    };
    std::optional<ShownTitle> shown_title_;
    std::optional<ShownPill> shown_pill_;
};

}  // namespace murmel
