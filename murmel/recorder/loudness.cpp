/*
 * Computes the integer RMS loudness of 16-bit samples and the span of loud audio to keep.
 * _sum_squares adds squared samples, read with memcpy so unaligned input works. _rms_of turns such
 * a sum into an exact floored square root. rms applies the two to one buffer, and analyse_audio
 * applies them window by window to a recording in pieces. trim_silence wraps one buffer as a
 * single piece.
 */
#include "murmel/recorder/loudness.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace murmel {
namespace {

static_assert(std::endian::native == std::endian::little,
              "samples are read in the host's byte order, which must be little-endian");

// Sum of the squares of `count` samples starting at p (no alignment needed).
std::uint64_t _sum_squares(const char* p, std::size_t count) {
    // 32 independent lanes let the compiler vectorise; each lane stays far below overflow
    // (2^30 per sample).
    constexpr std::size_t LANES = 32;
    std::array<std::uint64_t, LANES> lane{};
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        std::array<std::int16_t, LANES> s;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled at once
        std::memcpy(s.data(), p + 2 * i, sizeof s);
        for (std::size_t k = 0; k < LANES; ++k) {
            const std::int32_t v = s[k];
            // v*v is at most 32768^2 = 2^30, which fits both int32 and uint32.
            lane[k] += static_cast<std::uint32_t>(v * v);
        }
    }
    std::uint64_t sum = 0;
    for (std::uint64_t l : lane) sum += l;
    // Adds the count % 32 samples left over after the lane loop.
    for (const char *q = p + 2 * i, *end = p + 2 * count; q != end; q += 2) {
        std::int16_t s = 0;
        std::memcpy(&s, q, 2);
        const std::int32_t v = s;
        sum += static_cast<std::uint32_t>(v * v);
    }
    return sum;
}

// floor(sqrt(sum / count)) computed exactly: floor(sqrt(x)) == isqrt(floor(x)).
std::int64_t _rms_of(std::uint64_t sum, std::uint64_t count) {
    if (count == 0) return 0;
    const std::uint64_t q = sum / count;
    // A double square root can be off by one for large q. The two loops below correct r to the
    // exact floor, so q = 99 ends with r = 9.
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(q)));
    while (r > 0 && r * r > q) --r;
    while ((r + 1) * (r + 1) <= q) ++r;
    return static_cast<std::int64_t>(r);
}

constexpr std::size_t WINDOW_SAMPLES = TRIM_WINDOW / 2;
// Comparing mean squares with 120^2 = 14400 avoids a square root per window.
constexpr std::uint64_t LOUD_MEAN = static_cast<std::uint64_t>(TRIM_RMS * TRIM_RMS);

}  // namespace

std::int64_t rms(std::span<const char> data) {
    const std::size_t count = data.size() / 2;
    return _rms_of(_sum_squares(data.data(), count), count);
}

AudioAnalysis analyse_audio(std::span<const std::span<const char>> pieces) {
    std::size_t total = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k + 1 < pieces.size() && pieces[k].size() % TRIM_WINDOW != 0)
            throw std::invalid_argument(
                "analyse_audio: a piece that is not the last must hold whole windows");
        total += pieces[k].size();
    }
    const std::size_t n = total / TRIM_WINDOW;

    std::uint64_t sum = 0;
    std::size_t window = 0;
    std::size_t first = n;  // n: none loud yet
    std::size_t last = 0;
    for (const auto& piece : pieces) {
        std::size_t at = 0;
        for (; at + TRIM_WINDOW <= piece.size(); at += TRIM_WINDOW, ++window) {
            const std::uint64_t s = _sum_squares(piece.data() + at, WINDOW_SAMPLES);
            sum += s;
            // Loudness >= TRIM_RMS  <=>  floor(s / samples) >= TRIM_RMS^2.
            if (s / WINDOW_SAMPLES >= LOUD_MEAN) {
                if (first == n) first = window;
                last = window;
            }
        }
        // Only the last piece can have an incomplete window: its samples count for the loudness.
        sum += _sum_squares(piece.data() + at, (piece.size() - at) / 2);
    }

    AudioAnalysis result;
    // Counts every sample, including those of the last partial window.
    result.loudness = _rms_of(sum, total / 2);
    // Below 3 whole windows everything is kept. With no loud window, begin and end both stay 0, an
    // empty range.
    if (n < 3) {
        result.end = total;
    } else if (first < n) {
        // Pads and clamps: with n = 20 and loud windows 1 to 18, begin is window 0 and end is
        // min(20, 22) = 20 windows, which is bytes 0 to 64000. A trailing partial window is never
        // kept.
        result.begin = (first >= TRIM_PAD ? first - TRIM_PAD : 0) * TRIM_WINDOW;
        result.end = std::min(n, last + 1 + TRIM_PAD) * TRIM_WINDOW;
    }
    return result;
}

std::span<const char> trim_silence(std::span<const char> data) {
    const std::array<std::span<const char>, 1> pieces = {data};
    const AudioAnalysis a = analyse_audio(pieces);
    // end never exceeds the bytes in data, so the subspan stays within it.
    return data.subspan(a.begin, a.end - a.begin);
}

}  // namespace murmel
