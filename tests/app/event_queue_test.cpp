#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "murmel/app/event_queue.h"

namespace murmel {
namespace {

TEST(EventQueue, FirstInFirstOutWithPayloads) {
    EventQueue q;
    EXPECT_FALSE(q.try_take());
    q.put("toggle", 12.5);
    q.put("done");
    q.put("error", std::string("x"));
    auto a = q.try_take(), b = q.try_take(), c = q.try_take();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->kind, "toggle");
    EXPECT_EQ(std::get<double>(a->payload), 12.5);
    EXPECT_EQ(b->kind, "done");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(b->payload));
    EXPECT_EQ(std::get<std::string>(c->payload), "x");
    EXPECT_FALSE(q.try_take());
}

TEST(EventQueue, ConcurrentProducersLoseNothingAndKeepTheirOrder) {
    EventQueue q;
    constexpr int PRODUCERS = 4, EACH = 2000;
    std::vector<std::thread> threads;
    for (int p = 0; p < PRODUCERS; ++p)
        threads.emplace_back([&q, p] {
            for (int i = 0; i < EACH; ++i) q.put(std::to_string(p), static_cast<double>(i));
        });
    std::vector<int> next(PRODUCERS, 0);
    int taken = 0;
    // The consumer drains while the producers are still putting.
    while (taken < PRODUCERS * EACH) {
        if (auto e = q.try_take()) {
            const int p = std::stoi(e->kind);
            ASSERT_EQ(std::get<double>(e->payload), next[p]++);
            ++taken;
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(q.try_take());
}

}  // namespace
}  // namespace murmel
