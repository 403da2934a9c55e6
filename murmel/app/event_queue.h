#pragma once
// The event queue: a thread-safe first-in first-out queue of (kind, payload) pairs without a size
// limit. Any thread puts (never blocking); only the main thread's drain takes. A wake function,
// when set, is called as a put finds the queue empty, so the owner can drain at once instead of
// waiting for its timer.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace murmel {

/// None, a wall-clock time stamp (toggle, press, release) or a text (done, error, notify).
using Payload = std::variant<std::monostate, double, std::string>;

struct Event {
    std::string kind;
    Payload payload;
};

class EventQueue {
public:
    /// Appends an event; never blocks for longer than the lock is held. Calls the wake function
    /// when the queue was empty: every event put later, before that one is taken, is taken by
    /// the same drain.
    void put(std::string kind, Payload payload = {});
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
