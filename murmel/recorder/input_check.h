#pragma once
// Two checks on a live input: is it silent (muted, a dead channel, the wrong device) in the first
// moments of a recording, and has it stopped delivering blocks. Pure rules plus a small probe
// that turns blocks into window levels; no threads of their own.
//
// Threads: SilenceProbe is owned by whoever feeds it (the recorder, under its lock).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "murmel/recorder/loudness.h"

namespace murmel {

/// Windows (TRIM_WINDOW, 0.1 s each) the silence check looks at: the first 1.5 s.
inline constexpr std::size_t SILENCE_CHECK_WINDOWS = 15;
/// A window quieter than this is no sound at all: far below speech (TRIM_RMS), at the level of a
/// muted source's zeros or a dead channel's dither, below a real microphone's room noise.
inline constexpr std::int64_t SILENT_RMS = 8;

enum class InputVerdict {
    undecided,  ///< fewer than SILENCE_CHECK_WINDOWS windows, all silent so far
    sound,      ///< some window reached SILENT_RMS
    silent,     ///< the first SILENCE_CHECK_WINDOWS windows were all below SILENT_RMS
};

/// The verdict on the levels (RMS) of a recording's first windows, in order.
InputVerdict silence_verdict(std::span<const std::int64_t> levels);

/// Feeds a recording's bytes (blocks of any size, odd ones too) into 0.1 s windows and gives the
/// verdict once the first SILENCE_CHECK_WINDOWS are in or a window had sound.
class SilenceProbe {
public:
    /// The verdict after these bytes; once decided it stays, and later bytes are not looked at.
    InputVerdict feed(const void* data, std::size_t bytes);
    InputVerdict verdict() const { return verdict_; }

private:
    std::vector<char> window_;
    std::vector<std::int64_t> levels_;
    InputVerdict verdict_ = InputVerdict::undecided;
};

/// A recording whose input delivers no block for longer than this has lost its input.
inline constexpr std::chrono::milliseconds STALL_LIMIT{1000};
/// The time a started stream has to deliver its first block: opening a device (waking it, the
/// sound server routing the stream) can take longer than a stall.
inline constexpr std::chrono::milliseconds FIRST_BLOCK_LIMIT{2500};

/// True when a recording `since_start` old, whose last block came `since_block` ago (none yet:
/// no block so far), has stalled.
bool input_stalled(std::chrono::steady_clock::duration since_start,
                   std::optional<std::chrono::steady_clock::duration> since_block);

}  // namespace murmel
