#pragma once
// Lossless FLAC encoding of the recorder's 16 kHz mono 16-bit samples, in memory, for the upload
// (the kept recordings stay WAV). Free function, safe on any thread.

#include <cstddef>
#include <span>
#include <string>

namespace murmel {

/// Compression level of the upload (libFLAC's 0–8): the fastest. For mono, levels 1 and 2 differ
/// from it only in stereo options, and the slower LPC levels save under 2 % on speech.
inline constexpr unsigned FLAC_LEVEL = 0;

/// Encodes the little-endian 16-bit samples of `pieces`, in order, as a complete FLAC stream
/// (STREAMINFO with the sample count and the MD5 of the samples, then the frames). A piece may
/// end in the middle of a sample; a trailing odd byte is dropped. Throws std::runtime_error with
/// libFLAC's state when the encoder fails.
std::string encode_flac(std::span<const std::span<const char>> pieces, unsigned level = FLAC_LEVEL);

}  // namespace murmel
