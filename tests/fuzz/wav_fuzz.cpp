// The WAV check of voxlet-cli on any bytes as the file: it answers (empty or a message), and
// when it accepts, reading the file gives a format chunk and samples inside the file.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "murmel/cli/cli.h"
#include "murmel/recorder/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = murmel::fuzz::scratch() / "input.wav";
    murmel::fuzz::write_bytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string problem = murmel::cli::wav_problem(path);
    if (problem.empty()) {
        const murmel::WavFile wav = murmel::read_wav(path);
        murmel::fuzz::require(wav.data_offset >= 20 && wav.data_offset + wav.data.size() <= size,
                              "the samples lie outside the file");
    } else {
        murmel::fuzz::require(problem.find(path.string()) != std::string::npos,
                              "a message without the file name");
    }
    return 0;
}
