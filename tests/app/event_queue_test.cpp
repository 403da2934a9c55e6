#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "murmel/app/event_queue.h"

namespace murmel {
namespace {

TEST(EventQueue, FirstInFirstOutWithPayloads) {
    EventQueue q;
    EXPECT_FALSE(q.try_take());
    q.put(ev::Toggle{12.5});
    q.put(ev::JobEnded{3, std::nullopt, std::nullopt});
    q.put(ev::Error{"x"});
    auto a = q.try_take(), b = q.try_take(), c = q.try_take();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(std::get<ev::Toggle>(*a).ts, 12.5);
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
            for (int i = 0; i < EACH; ++i) q.put(ev::JobEnded{static_cast<JobId>(p), std::to_string(i), {}});
        });
    std::vector<int> next(PRODUCERS, 0);
    int taken = 0;
    // The consumer drains while the producers are still putting.
    while (taken < PRODUCERS * EACH) {
        if (auto e = q.try_take()) {
            const auto& ended = std::get<ev::JobEnded>(*e);
            ASSERT_EQ(*ended.text, std::to_string(next[ended.job]++));
            ++taken;
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(q.try_take());
}

}  // namespace
}  // namespace murmel
