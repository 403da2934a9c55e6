#pragma once
// Builders of synthetic audio for the recorder tests.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "murmel/recorder/loudness.h"

namespace murmel::test {

// One sample repeated: appends `samples` samples alternating +amplitude and -amplitude, a
// square wave whose RMS is exactly `amplitude`.
inline void append_square(std::vector<char>& out, std::size_t samples, std::int16_t amplitude) {
    for (std::size_t i = 0; i < samples; ++i) {
        const std::int16_t s = (i % 2 == 0) ? amplitude : static_cast<std::int16_t>(-amplitude);
        char b[2];
        std::memcpy(b, &s, 2);
        out.insert(out.end(), b, b + 2);
    }
}

// One 100 ms window per level (square wave of that amplitude), then `tail` bytes of silence.
inline std::vector<char> windows(std::initializer_list<std::int16_t> levels, std::size_t tail = 0) {
    std::vector<char> out;
    for (auto level : levels) append_square(out, TRIM_WINDOW / 2, level);
    out.resize(out.size() + tail, 0);
    return out;
}

// `count` windows at `level`, with the windows listed in `loud` at `loud_level` instead.
inline std::vector<char> windows_with(std::size_t count, std::int16_t level,
                                      std::initializer_list<std::size_t> loud, std::int16_t loud_level,
                                      std::size_t tail = 0) {
    std::vector<char> out;
    for (std::size_t i = 0; i < count; ++i) {
        bool is_loud = false;
        for (auto l : loud) is_loud |= (l == i);
        append_square(out, TRIM_WINDOW / 2, is_loud ? loud_level : level);
    }
    out.resize(out.size() + tail, 0);
    return out;
}

}  // namespace murmel::test
