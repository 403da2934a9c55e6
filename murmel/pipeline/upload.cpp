/*
 * Builds the audio file part of a transcription request: FLAC when it is asked for and can be
 * produced, otherwise the WAV file itself.
 */
#include "murmel/pipeline/upload.h"

#include <span>

#include "murmel/recorder/flac.h"
#include "murmel/recorder/recorder.h"
#include "murmel/recorder/wav.h"

namespace murmel {

bool upload_flac(const Config& config) { return config.text(Config::Key::upload_format) == "flac"; }

FilePart audio_part(const std::filesystem::path& wav, bool flac, std::string encoded) {
    if (flac && encoded.empty()) {
        const WavFile file = read_wav(wav);
        // Format 1 is PCM; only mono 16-bit files at the recorder's SAMPLE_RATE are encoded here,
        // and any other WAV is sent unchanged.
        const bool ours = file.format == 1 && file.channels == 1 && file.sample_rate == SAMPLE_RATE &&
                          file.bits_per_sample == 16;
        if (ours) {
            const std::span<const char> samples[] = {file.data};
            encoded = encode_flac(samples);
        }
    }
    if (flac && !encoded.empty())
        return FilePart{"file", wav, "audio.flac", "audio/flac", std::move(encoded)};
    return FilePart{"file", wav, wav.filename().string(), "audio/wav", {}};
}

}  // namespace murmel
