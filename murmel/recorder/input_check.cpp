/*
 * Decides whether a recording's input is silent in its first windows, and whether it has stopped
 * delivering blocks. SilenceProbe cuts fed bytes into TRIM_WINDOW windows, keeps each window's
 * rms, and asks silence_verdict after every complete window.
 */
#include "murmel/recorder/input_check.h"

#include <algorithm>

namespace murmel {

InputVerdict silence_verdict(std::span<const std::int64_t> levels) {
    const std::size_t looked = std::min(levels.size(), SILENCE_CHECK_WINDOWS);
    for (std::size_t k = 0; k < looked; ++k)
        if (levels[k] >= SILENT_RMS) return InputVerdict::sound;
    // Fewer windows than the check needs, all quiet, stay undecided rather than silent.
    return looked == SILENCE_CHECK_WINDOWS ? InputVerdict::silent : InputVerdict::undecided;
}

InputVerdict SilenceProbe::feed(const void* data, std::size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (verdict_ == InputVerdict::undecided && bytes > 0) {
        const std::size_t part = std::min(bytes, TRIM_WINDOW - window_.size());
        window_.insert(window_.end(), p, p + part);
        p += part;
        bytes -= part;
        if (window_.size() < TRIM_WINDOW) break;
        levels_.push_back(rms(window_));
        window_.clear();
        verdict_ = silence_verdict(levels_);
    }
    return verdict_;
}

bool input_stalled(std::chrono::steady_clock::duration since_start,
                   std::optional<std::chrono::steady_clock::duration> since_block) {
    // Before any block the longer first-block limit applies, so 2 s without a block passes at the
    // start but is a stall later.
    if (!since_block) return since_start > FIRST_BLOCK_LIMIT;
    return *since_block > STALL_LIMIT;
}

}  // namespace murmel
