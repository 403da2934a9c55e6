/*
 * Runs one background thread that sleeps on a condition variable until the deadline set by the
 * latest touch() has passed, then disarms itself and calls the callback; touch() moves the
 * deadline later and wakes the thread.
 */
#include "murmel/base/idle_timer.h"

namespace murmel {

IdleTimer::IdleTimer(std::chrono::milliseconds after, std::function<void()> on_idle, const WaitClock& clock)
    : after_(after), on_idle_(std::move(on_idle)), clock_(clock) {}

IdleTimer::~IdleTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void IdleTimer::touch() {
    {
        std::lock_guard lock(mutex_);
        due_ = clock_.now() + after_;
        armed_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { _run(); });
    }
    cv_.notify_all();
}

void IdleTimer::_run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!armed_) {
            clock_.wait(cv_, lock);
        } else if (clock_.now() < due_) {
            clock_.wait_until(cv_, lock, due_);
        } else {
            // Disarmed before the call, so the callback runs once per idle period; a touch() made
            // during the callback arms the timer again.
            armed_ = false;
            lock.unlock();
            on_idle_();
            lock.lock();
        }
    }
}

}  // namespace murmel
