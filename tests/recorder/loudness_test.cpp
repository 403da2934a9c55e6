/*
 * Checks the 16-bit sample loudness helpers. rms truncates the root mean square of whole samples.
 * trim_silence returns a view into its input, narrowed to the loud windows plus a margin.
 * analyse_audio over a SampleBuffer's pieces must agree with both on the joined bytes. Fixtures
 * build data window by window, so expected ranges are whole multiples of TRIM_WINDOW.
 */
#include "murmel/recorder/loudness.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "murmel/recorder/sample_buffer.h"
#include "recorder/audio_fixtures.h"

namespace murmel {
namespace {

using test::windows;
using test::windows_with;

// Packs each value into two bytes in host byte order, the layout rms reads.
std::vector<char> samples(std::initializer_list<std::int16_t> values) {
    std::vector<char> out(values.size() * 2);
    std::size_t i = 0;
    for (auto v : values) std::memcpy(out.data() + 2 * i++, &v, 2);
    return out;
}

TEST(Loudness, TruncatedRootMeanSquare) {
    EXPECT_EQ(rms({}), 0);
    EXPECT_EQ(rms(samples({3, -4})), 3);  // sqrt(12.5) = 3.54
    // Two samples of -32768 give 32768, one past the int16 range, so the result type is wider than
    // a sample.
    EXPECT_EQ(rms(samples({-32768, -32768})), 32768);
    EXPECT_EQ(rms(samples({0, 0, 0})), 0);
    auto odd = samples({100, 100});
    odd.push_back(static_cast<char>(0x7F));  // a trailing half sample is not a sample
    EXPECT_EQ(rms(odd), 100);
    // 1599 samples of 120 and one of 119: mean square 14399.85, just under 120^2.
    std::vector<char> almost = windows({120});
    const std::int16_t s = 119;
    std::memcpy(almost.data(), &s, 2);
    // (1599 × 14400 + 14161) / 1600 = 14399.85, and truncation gives 119, never a rounded 120.
    EXPECT_EQ(rms(almost), 119);
}

struct TrimCase {
    std::string name;
    std::vector<char> data;
    std::size_t begin;  // expected kept range in bytes
    std::size_t end;
};

TEST(TrimSilence, Table) {
    constexpr std::size_t W = TRIM_WINDOW;
    std::vector<char> just_under = windows_with(10, 0, {5}, 120);
    const std::int16_t s = 119;
    std::memcpy(just_under.data() + 5 * W, &s, 2);
    std::vector<char> loud_tail = windows_with(6, 0, {}, 0);
    test::append_square(loud_tail, 1500, 5000);
    // The margin can be read off the cases: one loud window at 10 keeps windows 7 through 13,
    // three on either side, clamped at both ends. A partial tail is never kept.
    const std::vector<TrimCase> cases = {
        {"two windows and a tail, loud: unchanged", windows({5000, 5000}, 1600), 0, 2 * W + 1600},
        {"two windows, quiet: unchanged", windows({0, 0}), 0, 2 * W},
        {"all quiet: empty", windows_with(5, 119, {}, 0), 0, 0},
        {"one loud at 10 of 50: windows 7 to 13", windows_with(50, 10, {10}, 3000), 7 * W, 14 * W},
        {"loud first and last: start at 0, tail dropped", windows_with(10, 0, {0, 9}, 3000, 1000), 0, 10 * W},
        {"exactly 120 is loud", windows_with(10, 0, {5}, 120), 2 * W, 9 * W},
        {"just under 120 is quiet", just_under, 0, 0},
        {"loud incomplete tail is never tested", loud_tail, 0, 0},
        {"three windows, middle loud", windows({0, 500, 0}), 0, 3 * W},
    };
    for (const auto& c : cases) {
        const auto out = trim_silence(c.data);
        // Only emptiness is checked here. For a kept range, out must point into c.data, so
        // trim_silence returns a view rather than a copy.
        if (c.begin == c.end) {
            EXPECT_TRUE(out.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(out.data() - c.data.data(), static_cast<std::ptrdiff_t>(c.begin)) << c.name;
        EXPECT_EQ(out.size(), c.end - c.begin) << c.name;
    }
}

// The recorder analyses its slabs in place: any block sizes must give what the joined data gives.
TEST(SampleBuffer, PiecesMatchTheJoinedData) {
    // A fixed seed keeps the random block sizes of 1 to 9000 bytes the same on every run.
    std::mt19937 rng(7);
    std::vector<char> joined = windows_with(123, 40, {17, 64, 65, 100}, 2000, 1234);
    SampleBuffer buffer;
    std::size_t at = 0;
    while (at < joined.size()) {
        const std::size_t n = std::min<std::size_t>(joined.size() - at, 1 + rng() % 9000);
        buffer.append(joined.data() + at, n);
        at += n;
    }
    ASSERT_EQ(buffer.size(), joined.size());
    const auto pieces = buffer.pieces();
    // More than two pieces means the data crossed slab boundaries.
    ASSERT_GT(pieces.size(), 2u);
    std::vector<char> back;
    for (const auto& p : pieces) back.insert(back.end(), p.begin(), p.end());
    EXPECT_EQ(back, joined);

    const AudioAnalysis a = analyse_audio(pieces);
    const auto trimmed = trim_silence(joined);
    EXPECT_EQ(a.loudness, rms(joined));
    EXPECT_EQ(a.begin, static_cast<std::size_t>(trimmed.data() - joined.data()));
    EXPECT_EQ(a.end - a.begin, trimmed.size());
    // Loud windows 17 and 100, with three windows of margin, give 14 and 104.
    EXPECT_EQ(a.begin, 14 * TRIM_WINDOW);
    EXPECT_EQ(a.end, 104 * TRIM_WINDOW);

    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_TRUE(buffer.pieces().empty());
}

}  // namespace
}  // namespace murmel
