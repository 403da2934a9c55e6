#include "murmel/base/idle_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/manual_clock.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

// Runs `action` and waits until the timer has reacted to it and gone back to sleep.
template <class F>
bool settle(const test::ManualClock& clock, F action) {
    const std::size_t before = clock.waits();
    action();
    return clock.await_waits(before + 1);
}

// Touches keep postponing the call; it comes once, after the last touch, and again only after
// a new touch.
TEST(IdleTimer, CallsBackOnceAfterTheLastTouch) {
    test::ManualClock clock;
    std::atomic<int> calls{0};
    IdleTimer timer(150ms, [&] { ++calls; }, clock);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(settle(clock, [&] { timer.touch(); }));
        ASSERT_TRUE(settle(clock, [&] { clock.advance(100ms); }));
    }
    EXPECT_EQ(calls, 0) << "called back while still being touched";
    ASSERT_TRUE(settle(clock, [&] { clock.advance(50ms); }));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(settle(clock, [&] { clock.advance(1h); }));
    EXPECT_EQ(calls, 1) << "called back again without a touch";
    ASSERT_TRUE(settle(clock, [&] { timer.touch(); }));
    ASSERT_TRUE(settle(clock, [&] { clock.advance(149ms); }));
    EXPECT_EQ(calls, 1) << "called back early";
    ASSERT_TRUE(settle(clock, [&] { clock.advance(1ms); }));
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

// The owner's usual shape: the callback takes the owner's lock, under which the owner touches
// while the call is due.
TEST(IdleTimer, TheCallbackMayTakeALockUnderWhichTheOwnerTouches) {
    test::ManualClock clock;
    std::mutex owner;
    std::atomic<int> calls{0};
    IdleTimer timer(20ms, [&] {
        std::lock_guard lock(owner);
        ++calls;
    }, clock);
    for (int i = 0; i < 20; ++i) {
        std::lock_guard lock(owner);
        timer.touch();
        clock.advance(30ms);  // due: the call waits for this lock
    }
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (calls == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    EXPECT_GE(calls, 1);
}

}  // namespace
}  // namespace murmel
