/*
 * Tests EventQueue as a queue that many threads put into and one consumer empties with try_take.
 * The tests check first-in-first-out order with every payload intact, and that no event is lost or
 * reordered per producer under concurrent puts. They also check that the wake callback set by
 * set_wake fires only when a put finds the queue empty. The last test joins the queue to a Qt
 * event loop through drain_on_put, with no polling timer: a producer thread's events must reach
 * the callback on the main thread, in order.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "murmel/app/core/event_queue.h"
#include "murmel/app/event_wake.h"

namespace murmel {
namespace {

TEST(EventQueue, FirstInFirstOutWithPayloads) {
    EventQueue q;
    EXPECT_FALSE(q.try_take());
    // A 12.5 s offset makes the timestamp differ from the default, so the check proves the field
    // itself came through.
    const ev::KeyTime at = ev::KeyTime{} + std::chrono::milliseconds(12500);
    q.put(ev::Toggle{at});
    q.put(ev::JobEnded{3, job::Nothing{}});
    q.put(ev::Error{"x"});
    auto a = q.try_take(), b = q.try_take(), c = q.try_take();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(std::get<ev::Toggle>(*a).ts, at);
    EXPECT_EQ(std::get<ev::JobEnded>(*b).job, 3u);
    EXPECT_EQ(std::get<ev::Error>(*c).text, "x");
    EXPECT_FALSE(q.try_take());
}

TEST(EventQueue, ConcurrentProducersLoseNothingAndKeepTheirOrder) {
    EventQueue q;
    constexpr int PRODUCERS = 4, EACH = 2000;
    std::vector<std::thread> threads;
    for (int p = 0; p < PRODUCERS; ++p)
        threads.emplace_back([&q, p] {
            // The job id carries the producer's index and the text carries its sequence number, so
            // the consumer can check each producer's order while threads interleave.
            for (int i = 0; i < EACH; ++i) q.put(ev::JobEnded{static_cast<JobId>(p), job::Delivered{std::to_string(i)}});
        });
    // next[p] is the number expected next from producer p; the ASSERT stops at the first skipped,
    // repeated or reordered event.
    std::vector<int> next(PRODUCERS, 0);
    int taken = 0;
    // The consumer drains while the producers are still putting.
    while (taken < PRODUCERS * EACH) {
        // try_take never blocks, so this loop spins until all 4 × 2000 = 8000 events are taken.
        if (auto e = q.try_take()) {
            const auto& ended = std::get<ev::JobEnded>(*e);
            ASSERT_EQ(std::get<job::Delivered>(ended.outcome).text, std::to_string(next[ended.job]++));
            ++taken;
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(q.try_take());
}

TEST(EventQueue, WakesOnlyWhenAPutFindsTheQueueEmpty) {
    EventQueue q;
    int wakes = 0;
    q.set_wake([&wakes] { ++wakes; });
    q.put(ev::Press{});
    q.put(ev::Release{});  // the first is still waiting: its drain takes this one too
    EXPECT_EQ(wakes, 1);
    ASSERT_TRUE(q.try_take());
    q.put(ev::Toggle{});  // not empty yet
    EXPECT_EQ(wakes, 1);
    ASSERT_TRUE(q.try_take());
    // Both remaining events are taken, so the queue is empty again and the next put must wake.
    ASSERT_TRUE(q.try_take());
    q.put(ev::LengthLimit{});
    EXPECT_EQ(wakes, 2);
    // An empty function clears the wake; later puts call nothing.
    q.set_wake({});
    ASSERT_TRUE(q.try_take());
    q.put(ev::LengthLimit{});
    EXPECT_EQ(wakes, 2);
}

// No drain timer at all: events put by another thread are handled through the wake alone, in
// their order.
TEST(EventQueue, PutsFromAnotherThreadAreDrainedOnTheMainThreadWithoutATimer) {
    int argc = 1;
    char name[] = "event_queue_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EventQueue q;
    QObject context;
    std::vector<std::string> seen;
    const auto main_thread = std::this_thread::get_id();
    bool off_main = false;
    // One wake can stand for several puts, so the callback drains everything queued and exits the
    // loop with 0 once all 30 are seen.
    drain_on_put(q, context, [&] {
        off_main = off_main || std::this_thread::get_id() != main_thread;
        while (auto e = q.try_take()) seen.push_back(std::get<ev::Notice>(*e).text);
        if (seen.size() == 30) QCoreApplication::exit(0);
    });
    std::thread producer([&q] {
        for (int i = 0; i < 30; ++i) {
            q.put(ev::Notice{std::to_string(i)});
            // The pauses let the consumer empty the queue between bursts, so more than one wake is
            // exercised.
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // If the drain never completes, this exits with 1 after ten seconds, and the status check
    // reports it.
    QTimer::singleShot(10'000, [] { QCoreApplication::exit(1); });
    const int status = QCoreApplication::exec();
    producer.join();
    q.set_wake({});
    EXPECT_EQ(status, 0) << "the events were not drained";
    EXPECT_FALSE(off_main);
    ASSERT_EQ(seen.size(), 30U);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], std::to_string(i));
}

}  // namespace
}  // namespace murmel
