#include "murmel/pipeline/upload.h"

#include <atomic>
#include <span>

#include "murmel/base/log.h"
#include "murmel/recorder/flac.h"
#include "murmel/recorder/recorder.h"
#include "murmel/recorder/wav.h"

namespace murmel {

bool upload_flac(const Config& config) {
    const std::optional<std::string> format = config.text(Config::Key::upload_format);
    if (!format || *format == "wav") return false;
    if (*format == "flac") return true;
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        log::warn("config.yaml: upload_format: \"%s\" is neither wav nor flac; sending WAV", format->c_str());
    return false;
}

FilePart audio_part(const std::filesystem::path& wav, bool flac, std::string encoded) {
    if (flac && encoded.empty()) {
        const WavFile file = read_wav(wav);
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
