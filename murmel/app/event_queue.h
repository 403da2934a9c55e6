#pragma once
// The event queue: a thread-safe first-in first-out queue of (kind, payload) pairs without a size
// limit. Any thread puts (never blocking); only the main thread's drain takes.

#include <deque>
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
    /// Appends an event; never blocks for longer than the lock is held.
    void put(std::string kind, Payload payload = {});
    /// The oldest event, or none when the queue is empty; never waits.
    std::optional<Event> try_take();

private:
    std::mutex mutex_;
    std::deque<Event> events_;
};

}  // namespace murmel
