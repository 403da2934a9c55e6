#pragma once
// Canonical PCM WAV files: the 44-byte header, the recorder's files, and reading a WAV
// file back. Free functions, safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace murmel {

inline constexpr std::size_t WAV_HEADER_BYTES = 44;

/// The canonical header for 16 kHz mono 16-bit PCM with `data_bytes` bytes of samples.
std::array<char, WAV_HEADER_BYTES> wav_header(std::uint32_t data_bytes);

/// Writes the header and then the pieces, in order, to a new file in `dir` (unique name
/// "voxlet-XXXXXX.wav", mode 0600), flushed to the disk, and returns its path. Throws
/// std::system_error naming the file when it cannot be created or written; a partly written file
/// is removed.
std::filesystem::path write_wav_in(const std::filesystem::path& dir, std::span<const std::span<const char>> pieces);

/// A WAV file read back: its format fields and its sample bytes.
struct WavFile {
    std::uint16_t format = 0;  ///< 1 = PCM
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::size_t data_offset = 0;  ///< where the samples start in the file (44 when canonical)
    std::vector<char> data;
};

/// Reads a RIFF/WAVE file (any chunk layout); throws std::runtime_error when it cannot be read
/// or is not a complete WAV file with "fmt " and "data" chunks.
WavFile read_wav(const std::filesystem::path& path);

}  // namespace murmel
