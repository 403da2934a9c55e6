/*
 * Supplies the real clock behind WaitClock: a private subclass passes now, wait_until and wait
 * straight to std::chrono::steady_clock and the condition variable, and steady() returns one
 * shared instance.
 */
#include "murmel/base/wait_clock.h"

namespace murmel {
namespace {

class SteadyWaitClock final : public WaitClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    time_point due) const override {
        cv.wait_until(lock, due);
    }
    void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock) const override { cv.wait(lock); }
};

}  // namespace

const WaitClock& WaitClock::steady() {
    static const SteadyWaitClock CLOCK;
    return CLOCK;
}

}  // namespace murmel
