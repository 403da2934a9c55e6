#include "murmel/base/own_key_events.h"

#include <algorithm>

namespace murmel {

OwnKeyEvents& OwnKeyEvents::instance() {
    static OwnKeyEvents events;
    return events;
}

void OwnKeyEvents::expect(int key, bool down, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    notes_.push_back({key, down, now + OWN_KEY_EVENT_WINDOW});
}

bool OwnKeyEvents::take(int key, bool down, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Notes are kept in the order they were made, so the expired ones are at the front.
    while (!notes_.empty() && notes_.front().until < now) notes_.pop_front();
    const auto it = std::find_if(notes_.begin(), notes_.end(),
                                 [&](const Note& n) { return n.key == key && n.down == down; });
    if (it == notes_.end()) return false;
    notes_.erase(it);
    return true;
}

}  // namespace murmel
