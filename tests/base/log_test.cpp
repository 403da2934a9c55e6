/*
 * Tests the log formatter and writer. format_line builds one line from the local time to the
 * millisecond, the level and the text, with exactly one line end. The writer tests send warn lines
 * from several threads through a secret filter and check that each line arrives whole and in its
 * thread's order. They also check that debug lines stay out and that a line longer than the
 * formatter's buffer is not cut.
 */
#include "murmel/base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using murmel::log::Level;
using namespace std::chrono_literals;

// 2026-03-01 21:05:09 UTC and some milliseconds.
std::chrono::system_clock::time_point at(std::chrono::milliseconds millis) {
    // 1772399109 seconds since the epoch is the instant named above. `millis` is added on top.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772399109)) + millis;
}

// Tests that change TZ restore it in TearDown, so the zone does not leak into later tests.
class LocalZone : public ::testing::Test {
protected:
    void use_zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Captured when the fixture is built, before any use_zone call changes TZ.
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(LocalZone, TheLineHasTheLocalTimeToTheMillisecondAndTheLevel) {
    struct Case {
        const char* tz;
        Level level;
        std::chrono::milliseconds millis;
        std::string text;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"UTC0", Level::info, 0ms, "started", "2026-03-01 21:05:09.000 info: started\n"},
        {"UTC0", Level::warn, 7ms, "config.yaml: x", "2026-03-01 21:05:09.007 warn: config.yaml: x\n"},
        {"UTC0", Level::error, 999ms, "boom\n\n", "2026-03-01 21:05:09.999 error: boom\n"},  // one line end
        {"UTC0", Level::debug, 1500ms, "trace a 1.5", "2026-03-01 21:05:10.500 debug: trace a 1.5\n"},
        // Local time, across midnight: UTC+3 (POSIX writes the offset west of Greenwich).
        {"MSK-3", Level::info, 42ms, "", "2026-03-02 00:05:09.042 info: \n"},
    };
    for (const auto& c : cases) {
        use_zone(c.tz);
        EXPECT_EQ(murmel::log::format_line(c.level, at(c.millis), c.text), c.line) << c.tz << " " << c.text;
    }
}

// Replaces every "hunter2" with an ellipsis. The search restarts from the start each time, which
// ends because the replacement cannot match.
std::string no_secret(std::string text) {
    for (std::size_t at = text.find("hunter2"); at != std::string::npos; at = text.find("hunter2"))
        text.replace(at, 7, "…");
    return text;
}

// Lines of several threads arrive whole, each through the filter; debug lines stay out without
// VOXLET_TRACE (the test runs without it).
TEST(Log, LinesOfManyThreadsArriveWholeAndFiltered) {
    // Debug lines would break the count below. The test needs the trace switch off.
    ASSERT_FALSE(murmel::log::debug_enabled()) << "run without VOXLET_TRACE";
    constexpr int THREADS = 4, LINES = 200;
    const std::string payload(300, 'p');
    murmel::log::set_filter(&no_secret);
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < LINES; ++i) {
                murmel::log::warn("thread %d line %d key hunter2 %s", t, i, payload.c_str());
                murmel::log::debug("thread %d debug %d", t, i);
            }
        });
    for (auto& thread : threads) thread.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    murmel::log::set_filter(nullptr);

    std::istringstream in(err);
    int count = 0;
    std::vector<int> next(THREADS, 0);
    for (std::string line; std::getline(in, line); ++count) {
        int t = -1, i = -1;
        // The first 24 characters are the time stamp and its space, for example "2026-03-01
        // 21:05:09.000 ", so the level starts at offset 24.
        ASSERT_EQ(std::sscanf(line.c_str() + 24, "warn: thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < THREADS) << line;
        // `next[t]` is the line number expected next from thread t, so any reordering within one
        // thread fails.
        EXPECT_EQ(i, next[t]++) << line;  // each thread's lines in order
        // The filter ran on each line: the secret is gone and the 300-character payload follows
        // intact.
        EXPECT_TRUE(line.ends_with(" key … " + payload)) << line;
    }
    EXPECT_EQ(count, THREADS * LINES);
}

TEST(Log, ALongLineIsWrittenWhole) {
    const std::string text(5000, 'z');  // past the formatter's stack buffer
    ::testing::internal::CaptureStderr();
    murmel::log::error("long %s end", text.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Skips the 24-character time stamp. The rest must hold all 5000 characters followed by "
    // end".
    EXPECT_EQ(err.substr(24), "error: long " + text + " end\n");
}

}  // namespace
