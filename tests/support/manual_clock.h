#pragma once
// A WaitClock that moves only when the test advances it. Every wait on it is counted, so that a
// test can advance the clock and then wait until the timer has looked at the new time and gone
// back to sleep: whatever the timer does on waking is done by then.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "murmel/base/wait_clock.h"

namespace murmel::test {

class ManualClock final : public WaitClock {
public:
    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    time_point due) const override {
        _wait(cv, lock, due);
    }
    void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock) const override {
        _wait(cv, lock, time_point::max());
    }

    /// Moves the clock on and wakes the threads waiting on it. The waiters' condition variables
    /// must outlive this call (the test advances only what it owns).
    void advance(std::chrono::steady_clock::duration by) {
        std::vector<Waiter> waiting;
        {
            std::lock_guard lock(mutex_);
            now_ += by;
            waiting = waiters_;
        }
        // Taking the waiter's own mutex: it is either before its check of the time (and sees the
        // new one) or asleep in its wait (and gets the notification).
        for (const Waiter& w : waiting) {
            std::lock_guard their(*w.mutex);
            w.cv->notify_all();
        }
    }

    /// How many waits have begun so far.
    std::size_t waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    /// Blocks until `count` waits have begun in all; false after `limit` of real time.
    bool await_waits(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return began_.wait_for(lock, limit, [&] { return waits_ >= count; });
    }

private:
    struct Waiter {
        std::condition_variable* cv;
        std::mutex* mutex;
        bool operator==(const Waiter&) const = default;
    };

    void _wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point due) const {
        const Waiter me{&cv, lock.mutex()};
        {
            std::lock_guard guard(mutex_);
            if (now_ >= due) return;
            waiters_.push_back(me);
            ++waits_;
        }
        began_.notify_all();
        cv.wait(lock);
        std::lock_guard guard(mutex_);
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), me));
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable began_;
    mutable std::vector<Waiter> waiters_;
    mutable std::size_t waits_ = 0;
    time_point now_{};
};

}  // namespace murmel::test
