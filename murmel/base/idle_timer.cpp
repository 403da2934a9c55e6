#include "murmel/base/idle_timer.h"

namespace murmel {

IdleTimer::IdleTimer(std::chrono::milliseconds after, std::function<void()> on_idle)
    : after_(after), on_idle_(std::move(on_idle)) {}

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
        due_ = Clock::now() + after_;
        armed_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { _run(); });
    }
    cv_.notify_all();
}

void IdleTimer::_run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!armed_) {
            cv_.wait(lock);
        } else if (Clock::now() < due_) {
            cv_.wait_until(lock, due_);
        } else {
            armed_ = false;
            lock.unlock();
            on_idle_();
            lock.lock();
        }
    }
}

}  // namespace murmel
