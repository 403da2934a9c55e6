#pragma once
// Loudness (RMS) and silence trimming over raw audio: signed 16-bit little-endian samples, one
// channel, 16000 samples per second. Pure functions, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <span>

namespace murmel {

inline constexpr std::size_t TRIM_WINDOW = 3200;  ///< 0.1 s of audio in bytes
inline constexpr std::int64_t TRIM_RMS = 120;     ///< a window at least this loud is speech
inline constexpr std::size_t TRIM_PAD = 3;        ///< 0.3 s of margin, in windows

/// Root mean square of the samples, truncated to a whole number; 0 for no samples. A trailing
/// odd byte is not a sample and is ignored.
std::int64_t rms(std::span<const char> data);

/// The span between the first and the last loud window with TRIM_PAD windows of margin; the
/// input unchanged when it holds fewer than 3 whole windows; empty when no window is loud.
std::span<const char> trim_silence(std::span<const char> data);

/// Loudness of a whole recording and the byte range that trim_silence keeps of it.
struct AudioAnalysis {
    std::int64_t loudness = 0;
    std::size_t begin = 0;  ///< first byte kept
    std::size_t end = 0;    ///< one past the last byte kept
};

/// Analyses a recording held in pieces, in one pass. Every piece but the last must hold a whole
/// number of windows (TRIM_WINDOW bytes), so that no window or sample straddles two pieces.
AudioAnalysis analyse_audio(std::span<const std::span<const char>> pieces);

}  // namespace murmel
