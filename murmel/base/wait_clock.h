#pragma once
// The monotonic clock a waiting thread sleeps on. Timers take one so that a test can move time
// itself (a manual clock) and wait for the timer's reaction instead of sleeping for real.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace murmel {

class WaitClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~WaitClock() = default;

    virtual time_point now() const = 0;
    /// Waits on `cv`, whose mutex `lock` holds, until `due` by this clock or a notification
    /// (or spuriously, as condition variables may); the caller checks its condition again.
    virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            time_point due) const = 0;
    /// Waits on `cv` until a notification, with nothing due.
    virtual void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock) const = 0;

    /// std::chrono::steady_clock.
    static const WaitClock& steady();
};

}  // namespace murmel
