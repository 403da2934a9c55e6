/*
 * Round-trips generated audio through encode_flac and the libFLAC decoder. The audio is cut into
 * spans at given byte offsets, encoded, decoded, and checked for the "fLaC" marker, mono 16-bit 16
 * kHz STREAMINFO, the sample count, an MD5 and byte-identical samples. A separate test shows that
 * a trailing odd byte is dropped rather than encoded.
 */
#include "murmel/recorder/flac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "recorder/flac_decode.h"

namespace murmel {
namespace {

// A tone with noise and a few full-scale samples: every bit of a sample matters.
std::vector<char> audio(std::size_t samples) {
    // A fixed seed gives the same audio on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<char> out(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        int v = static_cast<int>(8000 * std::sin(static_cast<double>(i) * 0.05)) + noise(rng);
        // Every 997th sample is forced to full scale, alternating: i = 0 gives -32768 and i = 997
        // gives 32767; other samples stay within 8000 + 300, so their cast is exact.
        if (i % 997 == 0) v = (i / 997) % 2 ? 32767 : -32768;
        const auto s = static_cast<std::int16_t>(v);
        std::memcpy(out.data() + 2 * i, &s, 2);
    }
    return out;
}

struct Split {
    const char* name;
    std::size_t samples;
    // Offsets must not decrease and must not pass the data size; two equal offsets make an empty
    // piece.
    std::vector<std::size_t> cuts;  ///< byte offsets where one piece ends and the next begins
};

class FlacRoundTrip : public ::testing::TestWithParam<Split> {};

TEST_P(FlacRoundTrip, DecodesToTheSameSamplesWithStreamInfoAndMd5) {
    const Split& split = GetParam();
    const std::vector<char> data = audio(split.samples);
    std::vector<std::span<const char>> pieces;
    std::size_t from = 0;
    for (std::size_t cut : split.cuts) {
        // Each piece runs from the previous cut to this one; the remainder after the last cut
        // becomes the final piece.
        pieces.emplace_back(data.data() + from, cut - from);
        from = cut;
    }
    pieces.emplace_back(data.data() + from, data.size() - from);

    const std::string flac = encode_flac(pieces);
    ASSERT_GE(flac.size(), 4u);
    EXPECT_EQ(flac.substr(0, 4), "fLaC");
    const test::DecodedFlac d = test::decode_flac(flac);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, 1u);
    EXPECT_EQ(d.bits, 16u);
    EXPECT_EQ(d.rate, 16000u);
    EXPECT_EQ(d.total_samples, split.samples);
    EXPECT_TRUE(d.has_md5);  // of no samples too: the MD5 of nothing
    EXPECT_EQ(d.samples, data);
}

// In odd_cuts, 3 then 3 makes an empty piece, 3 to 4 a one-byte piece, and odd offsets split a
// sample between pieces; 20,000 samples are 40,000 bytes, so the last cut at 39,999 leaves one
// byte.
INSTANTIATE_TEST_SUITE_P(Pieces, FlacRoundTrip,
                         ::testing::Values(Split{"one_piece", 48'000, {}},
                                           // Samples split between pieces, an empty piece, a one-byte piece.
                                           Split{"odd_cuts", 20'000, {3, 3, 4, 1001, 16'385, 39'999}},
                                           Split{"slabs", 100'000, {64'000, 128'000, 192'000}},
                                           Split{"empty", 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// 1000 samples plus one extra byte: the decoded samples must equal the data without that byte.
TEST(Flac, ATrailingOddByteIsDropped) {
    std::vector<char> data = audio(1000);
    data.push_back('\x7f');
    const std::span<const char> pieces[] = {data};
    const test::DecodedFlac d = test::decode_flac(encode_flac(pieces));
    ASSERT_TRUE(d.ok);
    data.pop_back();
    EXPECT_EQ(d.samples, data);
}

}  // namespace
}  // namespace murmel
