/*
 * A mutex-guarded deque of events that any thread may fill and the drain empties oldest first.
 */
#include "murmel/app/core/event_queue.h"

namespace murmel {

void EventQueue::put(Event event) {
    std::lock_guard lock(mutex_);
    const bool was_empty = events_.empty();
    events_.push_back(std::move(event));
    // Only a put into an empty queue wakes the owner; later puts join the pending drain.
    if (was_empty && wake_) wake_();
}

std::optional<Event> EventQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void EventQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace murmel
