// Peak resident memory of one recording through stop(), above the idle baseline: records
// SECONDS (default 600) of audio in BLOCK-byte blocks (default 1024) through the Recorder, stops
// it (the WAV file is written, then deleted) and prints the figures. Run by recorder_memory.sh.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/recorder_audio.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long _status_kb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const std::size_t block = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
    // The audio arrives one block at a time, generated as it goes, so that the test data itself
    // does not count: one second of it is reused.
    const auto second = murmel::bench::speech_like(3);
    const std::vector<char> loud(second.begin() + murmel::BYTES_PER_SECOND,
                                 second.begin() + 2 * murmel::BYTES_PER_SECOND);
    auto input = std::make_shared<murmel::bench::ManualInput>();
    murmel::Recorder rec(input, seconds);  // the limit only signals; the recording goes on

    const long baseline = _status_kb("VmRSS");
    rec.start();
    for (int s = 0; s < seconds; ++s) input->deliver(loud, block);
    const long recording = _status_kb("VmRSS");
    const murmel::RecordingResult result = rec.stop(std::filesystem::temp_directory_path());
    const long peak = _status_kb("VmHWM");
    if (!result.wav) {
        std::fprintf(stderr, "no WAV file written\n");
        return 1;
    }
    const auto wav_bytes = std::filesystem::file_size(*result.wav);
    std::filesystem::remove(*result.wav);

    const double audio_mb = seconds * double(murmel::BYTES_PER_SECOND) / 1e6;
    const double above_mb = double(peak - baseline) * 1024 / 1e6;
    std::printf("audio          %.1f MB (%d s, blocks of %zu bytes), WAV file %.1f MB\n", audio_mb, seconds,
                block, double(wav_bytes) / 1e6);
    std::printf("idle baseline  %.1f MB resident\n", double(baseline) * 1024 / 1e6);
    std::printf("before stop    +%.1f MB\n", double(recording - baseline) * 1024 / 1e6);
    std::printf("peak           +%.1f MB = %.2f x the audio\n", above_mb, above_mb / audio_mb);
    return 0;
}
