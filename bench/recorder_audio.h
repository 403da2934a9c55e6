#pragma once
// A speech-like recording for the recorder benchmarks, and an input whose blocks are delivered
// by hand.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "murmel/recorder/recorder.h"

namespace murmel::bench {

// `seconds` of audio: 1 s of near-silence at each end, noisy "speech" between.
inline std::vector<char> speech_like(int seconds) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> quiet(-20, 20), loud(-6000, 6000);
    const std::size_t samples = static_cast<std::size_t>(seconds) * SAMPLE_RATE;
    std::vector<char> out(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const bool edge = i < SAMPLE_RATE || i + SAMPLE_RATE >= samples;
        const auto s = static_cast<std::int16_t>(edge ? quiet(rng) : loud(rng));
        std::memcpy(out.data() + 2 * i, &s, 2);
    }
    return out;
}

class ManualInput : public AudioInput {
public:
    std::unique_ptr<AudioStream> open(BlockFn on_block, EndFn = {}, const std::string& = {}) override {
        on_block_ = std::move(on_block);
        struct Stream : AudioStream {
            void abort_and_close() noexcept override {}
        };
        return std::make_unique<Stream>();
    }
    /// Delivers `data` in blocks of `block` bytes, as the audio thread would.
    void deliver(const std::vector<char>& data, std::size_t block) {
        for (std::size_t at = 0; at < data.size(); at += block)
            on_block_(data.data() + at, std::min(block, data.size() - at));
    }

private:
    BlockFn on_block_;
};

}  // namespace murmel::bench
