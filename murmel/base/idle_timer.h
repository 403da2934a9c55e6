#pragma once
// Calls back once a given time has passed since the last touch(): for things an idle program
// should let go (an audio library, a connection to the sound server) and open again on demand.
// A touch() during the wait starts the wait again; after the callback the timer sleeps until the
// next touch().
//
// Threads: touch() on any thread; the callback runs on the timer's own thread (started by the
// first touch()) with no lock of the timer held, so it may take the owner's lock, under which
// the owner may also call touch(). The destructor stops the thread without calling back.
//
// Time is the clock's given at construction (the steady clock unless a test brings its own).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "murmel/base/wait_clock.h"

namespace murmel {

class IdleTimer {
public:
    IdleTimer(std::chrono::milliseconds after, std::function<void()> on_idle,
              const WaitClock& clock = WaitClock::steady());
    ~IdleTimer();
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;

    /// Starts the wait again from now.
    void touch();

private:
    void _run();

    const std::chrono::milliseconds after_;
    const std::function<void()> on_idle_;
    const WaitClock& clock_;
    std::mutex mutex_;
    std::condition_variable cv_;
    WaitClock::time_point due_{};
    bool armed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace murmel
