/*
 * Holds events in a mutex-guarded deque: put appends at the back, and try_take moves out the front
 * one, or nothing when empty.
 */
#include "murmel/app/event_queue.h"

namespace murmel {

void EventQueue::put(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::optional<Event> EventQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

}  // namespace murmel
