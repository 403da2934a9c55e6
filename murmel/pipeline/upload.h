#pragma once
// The audio part of a transcription request: the WAV file as recorded, or the same samples as
// FLAC (upload_format: flac), which services that accept FLAC take at about half the size.
// Free functions, safe on any thread.

#include <filesystem>
#include <string>

#include "murmel/pipeline/config.h"
#include "murmel/pipeline/service.h"

namespace murmel {

/// True when the upload_format setting is "flac" (the settings table admits wav and flac only).
bool upload_flac(const Config& config);

/// The file part for `wav`: with `flac` (the recorder's encoding of the same samples, or empty
/// to encode the file here) it is "audio.flac" as audio/flac; without, the file itself as
/// audio/wav. A WAV file that is not 16 kHz mono 16-bit PCM is sent as it is. Throws
/// std::runtime_error when the file cannot be read or encoded.
FilePart audio_part(const std::filesystem::path& wav, bool flac, std::string encoded = {});

}  // namespace murmel
