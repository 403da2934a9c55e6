#pragma once
// The small interfaces the dictation controller and the recognition job talk to: the clock, the
// recorder, the recognition jobs, the settings they read at the point of use, sounds, the indicator
// and the shell (status title, last-dictation entry, notifications, alerts). The Qt shell is one
// implementation; tests use fakes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "murmel/pipeline/config.h"
#include "murmel/recorder/recorder.h"

namespace murmel {

/// What the status item and the indicator show. Each shell draws it in its own way (a symbol, a
/// word); the core never handles those.
enum class IndicatorState {
    idle,        ///< nothing records, no job runs
    recording,   ///< a recording runs (also while jobs run)
    recording_silent,  ///< a recording runs, and its input has been silent from the start
    processing,  ///< no recording, at least one job runs
    error,       ///< an error's flash, until the first tick ERROR_FLASH after it
};

/// The program's sounds; each backend maps them onto sounds of its system.
enum class Sound {
    start,  ///< a recording started
    stop,   ///< a recording ended (handed to its job, or dropped)
    done,   ///< a text was pasted
    error,  ///< an error's flash
};

/// The two clocks. Any thread.
class Clock {
public:
    using Monotonic = std::chrono::steady_clock;
    using Wall = std::chrono::system_clock;
    virtual ~Clock() = default;
    /// Monotonic time, for every interval, deadline and schedule: a stepped system clock does
    /// not move it.
    virtual Monotonic::time_point now() const = 0;
    /// Wall-clock time, only for what people read (file names, history, notices).
    virtual Wall::time_point wall() const = 0;
};

/// The system's clocks.
class SystemClock final : public Clock {
public:
    Monotonic::time_point now() const override { return Monotonic::now(); }
    Wall::time_point wall() const override { return Wall::now(); }
};

/// Seconds since the epoch of a wall-clock time (the form file names and texts take).
inline double epoch_seconds(Clock::Wall::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

/// The recorder as the controller uses it (the real one is Recorder). Main thread.
class RecorderControl {
public:
    virtual ~RecorderControl() = default;
    /// Opens and starts the input stream; throws with the audio library's message on failure.
    virtual void start() = 0;
    /// Ends the recording and hands over its samples (none when idle).
    virtual Capture end() = 0;
    /// Ends the recording and hands over its samples at once; the input device is closed by
    /// close_device() (or the next start), which the caller calls once the samples are on their way.
    virtual Capture take() { return end(); }
    virtual void close_device() {}
    /// True while a stream is held.
    virtual bool recording() const = 0;
};

class JobTicket;

/// The recognition jobs as the controller drives them. Main thread.
class JobLauncher {
public:
    virtual ~JobLauncher() = default;
    /// Starts the job for a recording that was just stopped, on a thread of its own; never
    /// blocks. The job ends with exactly one ev::JobEnded.
    virtual void start_job(std::shared_ptr<JobTicket> ticket, Capture capture) = 0;
    /// Quitting with a live recording: writes it straight into failed/. The notice to show, or
    /// an empty text when there was nothing worth keeping.
    virtual std::string keep_capture(const Capture& capture) = 0;
    /// The job's watchdog fired: the job is given up (never pasted) and its recording kept.
    /// What the message adds about the recording.
    virtual std::string abandon(JobTicket& ticket) = 0;
    /// Quitting, and the job still runs when its time is over: it is given up and its recording
    /// kept in failed/. The notice's line naming the file (or saying where it stayed), or an
    /// empty text when the job has no recording yet.
    virtual std::string keep_at_quit(JobTicket& ticket) = 0;
};

/// Settings read at the point of use from the current snapshot. Any thread.
class SettingsView {
public:
    virtual ~SettingsView() = default;
    /// The current settings (defaults from the settings table).
    virtual Config config() const = 0;
    /// An on/off setting.
    bool on(Config::Key key) const { return config().on(key); }
    /// A numeric setting.
    double number(Config::Key key) const { return config().number(key); }
};

/// The system's sounds. Any thread; a missing sound or sound server is silent.
class Sounds {
public:
    virtual ~Sounds() = default;
    /// Plays the sound, without waiting for it to end.
    virtual void play(Sound sound) = 0;
};

/// The floating indicator (the pill). Main thread.
class Indicator {
public:
    virtual ~Indicator() = default;
    /// Shows the state; `elapsed`: the processing counter (whole seconds), none when not counting.
    virtual void show_state(IndicatorState state, std::optional<std::chrono::seconds> elapsed) = 0;
};

/// The status item and the user-facing messages. Main thread.
class Shell {
public:
    virtual ~Shell() = default;
    /// Shows the state on the status item; `named`: with the product name beside its symbol.
    virtual void show_state(IndicatorState state, bool named) = 0;
    /// The title of the menu's last-dictation entry.
    virtual void set_last_title(const std::string& title) = 0;
    /// A user notification titled "Voxlet" with `text` as its body; never blocks, drops failures.
    virtual void notify(const std::string& text) = 0;
    /// A modal alert; returns when the user closes it.
    virtual void alert(const std::string& title, const std::string& text) = 0;
};

}  // namespace murmel
