#pragma once
// The events of the dictation controller, a closed set of types, and the thread-safe
// first-in first-out queue that carries them (no size limit). Any thread puts (never blocking);
// only the main thread's drain takes. A wake function, when set, is called as a put finds the
// queue empty, so the owner can drain at once instead of waiting for its timer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace murmel {

/// How a request to the speech service ended, as far as trying again is concerned.
enum class ServiceOutcome {
    answered,       ///< the service recognised the recording
    transient,      ///< may pass by itself: no connection, a time-out, 429, 5xx, a malformed answer
    keys_rejected,  ///< every key was refused (401/403), or there is none: wait for the key files
    bad_recording,  ///< the service refused the recording itself (400/413/415): never again
};

/// A recognition job's number: given in the order recordings are stopped, also the paste order.
using JobId = std::uint64_t;

/// How a recognition job ended.
namespace job {
/// Nothing to recognise: the recording was too short, or nothing was left once trimmed.
struct Nothing {};
/// The text was recognised and handed over: pasted, or left on the clipboard or in the menu as a
/// notice of the job said.
struct Delivered {
    std::string text;
};
/// The text was recognised but pasting it failed; the message says whether it is on the clipboard.
struct PasteFailed {
    std::string text;
    std::string message;
};
/// No text: the message says why, and where the recording is kept when it was.
struct Failed {
    std::string message;
};
}  // namespace job

using JobOutcome = std::variant<job::Nothing, job::Delivered, job::PasteFailed, job::Failed>;

namespace ev {

/// When a key event happened, on the monotonic clock.
using KeyTime = std::chrono::steady_clock::time_point;

/// The toggle hotkey, at `ts`.
struct Toggle {
    KeyTime ts{};
};
/// Hold mode: the key went down.
struct Press {
    KeyTime ts{};
};
/// Hold mode: the key went up.
struct Release {
    KeyTime ts{};
};
/// The recording reached its length limit (the audio thread).
struct LengthLimit {};
/// The recording's input went away: the device or its server, the audio helper, a stream error,
/// or no audio for too long (the audio thread, the helper's reader or the recorder's watchdog).
struct InputLost {
    std::string reason;
};
/// The recording's first moments held no sound at all: a muted or wrong input (the audio thread).
struct InputSilent {};
/// A job's one and only last word: how it ended, and how the service answered (none when no
/// request was made).
struct JobEnded {
    JobId job = 0;
    JobOutcome outcome;
    std::optional<ServiceOutcome> service = std::nullopt;
};
/// A notification that is not an error.
struct Notice {
    std::string text;
};
/// An error outside any job (the microphone).
struct Error {
    std::string text;
};
/// Quit ("Выйти", a stop signal) or restart (the menu, a hotkey change).
struct Quit {
    bool restart = false;
};

}  // namespace ev

using Event = std::variant<ev::Toggle, ev::Press, ev::Release, ev::LengthLimit, ev::InputLost, ev::InputSilent,
                           ev::JobEnded, ev::Notice, ev::Error, ev::Quit>;

class EventQueue {
public:
    /// Appends an event; never blocks for longer than the lock is held. Calls the wake function
    /// when the queue was empty: every event put later, before that one is taken, is taken by
    /// the same drain.
    void put(Event event);
    /// The oldest event, or none when the queue is empty; never waits.
    std::optional<Event> try_take();
    /// Sets (or, with an empty function, clears) the wake function. It runs on the putting
    /// thread under the queue's lock, so it must be quick and must not use the queue; once
    /// cleared it is never called again.
    void set_wake(std::function<void()> wake);

private:
    std::mutex mutex_;
    std::deque<Event> events_;
    std::function<void()> wake_;
};

}  // namespace murmel
