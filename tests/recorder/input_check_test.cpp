// The silence check on a recording's first windows and the stall rule of a live input.

#include "murmel/recorder/input_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "recorder/audio_fixtures.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

// Makes count windows that all have the same level.
std::vector<std::int64_t> levels(std::size_t count, std::int64_t level) { return std::vector<std::int64_t>(count, level); }

// Appends rest after first, so a table row can describe a quiet start followed by a louder
// stretch.
std::vector<std::int64_t> then(std::vector<std::int64_t> first, const std::vector<std::int64_t>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// With 100 ms windows, 15 windows are 1.5 s. The rows show the rules: a level of SILENT_RMS
// already counts as sound, fifteen windows below it are silent, fewer than fifteen quiet windows
// are undecided, and any window at or above the bar within the first fifteen gives sound at once;
// a loud 16th window comes too late.
TEST(SilenceVerdict, Table) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> levels;
        InputVerdict verdict;
    };
    const Row rows[] = {
        {"digital zero for 1.5 s", levels(15, 0), InputVerdict::silent},
        {"very low noise for 1.5 s", levels(15, 3), InputVerdict::silent},
        {"just under the bar for 1.5 s", levels(15, SILENT_RMS - 1), InputVerdict::silent},
        {"room noise at the bar", levels(15, SILENT_RMS), InputVerdict::sound},
        {"quiet speech", then(levels(5, 2), levels(10, 150)), InputVerdict::sound},
        {"normal speech", levels(15, 3000), InputVerdict::sound},
        {"speech starting at 1.4 s", then(levels(14, 0), levels(1, 900)), InputVerdict::sound},
        {"speech starting at 1.5 s is too late", then(levels(15, 0), levels(5, 900)), InputVerdict::silent},
        {"1.4 s of zeros: not yet", levels(14, 0), InputVerdict::undecided},
        {"nothing yet", {}, InputVerdict::undecided},
        {"a sound before 1.5 s decides at once", then(levels(3, 0), levels(1, 500)), InputVerdict::sound},
    };
    for (const Row& r : rows) EXPECT_EQ(silence_verdict(r.levels), r.verdict) << r.name;
}

// The same probe must reach the same verdict however the bytes are split: 777 and 4001 do not
// divide a window, and one 1 MiB block holds the whole recording.
TEST(SilenceProbe, WindowsCutFromBlocksOfAnySize) {
    struct Row {
        const char* name;
        std::vector<char> audio;
        std::size_t block;
        InputVerdict verdict;
    };
    const Row rows[] = {
        {"zeros in odd blocks", test::windows({}, 15 * TRIM_WINDOW), 777, InputVerdict::silent},
        {"zeros one byte short of 1.5 s", test::windows({}, 15 * TRIM_WINDOW - 1), 1000, InputVerdict::undecided},
        {"speech in the 15th window", test::windows_with(15, 0, {14}, 400), 4001, InputVerdict::sound},
        {"speech at once, in one block", test::windows({600, 600}), 1 << 20, InputVerdict::sound},
    };
    for (const Row& r : rows) {
        SilenceProbe probe;
        std::vector<InputVerdict> seen;
        // The last block takes whatever bytes remain, so it may be shorter than the others.
        for (std::size_t at = 0; at < r.audio.size(); at += r.block)
            seen.push_back(probe.feed(r.audio.data() + at, std::min(r.block, r.audio.size() - at)));
        EXPECT_EQ(probe.verdict(), r.verdict) << r.name;
        // The verdict comes with the block that completes it and never changes after.
        const auto first = std::find(seen.begin(), seen.end(), r.verdict);
        // Every verdict from the first matching one to the last block must be the same, so a
        // verdict never falls back to undecided or flips.
        EXPECT_TRUE(std::all_of(first, seen.end(), [&](InputVerdict v) { return v == r.verdict; })) << r.name;
    }
}

// With no block yet, input_stalled only reports a stall once since_start is past
// FIRST_BLOCK_LIMIT, the limit itself not counting. Once a block has come, more than 1000 ms since
// it is a stall, even early on at 1500 ms from the start; exactly 1000 ms is not.
TEST(InputStalled, Table) {
    struct Row {
        const char* name;
        std::chrono::milliseconds since_start;
        std::optional<std::chrono::milliseconds> since_block;
        bool stalled;
    };
    const Row rows[] = {
        {"opening: no block yet after 1.2 s", 1200ms, std::nullopt, false},
        {"opening: no block yet at the limit", FIRST_BLOCK_LIMIT, std::nullopt, false},
        {"no block at all past the first block's limit", FIRST_BLOCK_LIMIT + 1ms, std::nullopt, true},
        {"blocks flowing", 5000ms, 40ms, false},
        {"a second without a block", 5000ms, 1000ms, false},
        {"over a second without a block", 5000ms, 1001ms, true},
        {"the first block came, then over a second of nothing, early on", 1500ms, 1100ms, true},
    };
    for (const Row& r : rows) {
        // The milliseconds are converted into a steady_clock duration; nullopt stays nullopt and
        // means no block has come yet.
        std::optional<std::chrono::steady_clock::duration> since_block;
        if (r.since_block) since_block = *r.since_block;
        EXPECT_EQ(input_stalled(r.since_start, since_block), r.stalled) << r.name;
    }
}

}  // namespace
}  // namespace murmel
