#include "murmel/base/idle_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace murmel {
namespace {

using namespace std::chrono_literals;

// Touches keep postponing the call; it comes once, after the last touch, and again only after
// a new touch.
TEST(IdleTimer, CallsBackOnceAfterTheLastTouch) {
    std::atomic<int> calls{0};
    IdleTimer timer(150ms, [&] { ++calls; });
    for (int i = 0; i < 5; ++i) {
        timer.touch();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(calls, 0) << "called back while still being touched";
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(calls, 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls, 1) << "called back again without a touch";
    timer.touch();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(calls, 2);
}

TEST(IdleTimer, DestroyedBeforeItIsDueNeverCallsBack) {
    std::atomic<int> calls{0};
    {
        IdleTimer timer(10s, [&] { ++calls; });
        timer.touch();
    }
    EXPECT_EQ(calls, 0);
}

// The owner's usual shape: the callback takes the owner's lock, under which the owner touches.
TEST(IdleTimer, TheCallbackMayTakeALockUnderWhichTheOwnerTouches) {
    std::mutex owner;
    std::atomic<int> calls{0};
    IdleTimer timer(20ms, [&] {
        std::lock_guard lock(owner);
        ++calls;
    });
    for (int i = 0; i < 20; ++i) {
        std::lock_guard lock(owner);
        timer.touch();
        std::this_thread::sleep_for(30ms);  // the call falls due while the lock is held
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_GE(calls, 1);
}

}  // namespace
}  // namespace murmel
