// The FLAC upload: encode time and size against the WAV for 60 s of speech.
//   natural: the recorded voice samples of alsa-utils (/usr/share/sounds/alsa), 16 kHz mono,
//            repeated to 60 s;
//   espeak:  Russian speech from espeak-ng, 16 kHz mono, repeated to 60 s (synthetic speech is
//            louder in the high band than a voice and compresses less).
// The counter "flac_percent" is the FLAC file's size in per cent of the WAV file's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "murmel/recorder/flac.h"
#include "murmel/recorder/recorder.h"
#include "murmel/recorder/wav.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

const char* const SPOKEN =
    "Сегодня обсудим развёртывание сервиса в Kubernetes, настройку базы PostgreSQL и публикацию "
    "образа Docker. Потом проверим журналы и откатим изменения, если что-то пойдёт не так.";

// 60 s of 16 kHz mono 16-bit samples made by `command` (which writes `out`), or empty.
std::vector<char> sixty_seconds(const std::string& command, const fs::path& out) {
    if (std::system(command.c_str()) != 0 || !fs::exists(out)) return {};
    const std::vector<char> one = read_wav(out).data;
    fs::remove(out);
    std::vector<char> all;
    while (!one.empty() && all.size() < 60 * BYTES_PER_SECOND) all.insert(all.end(), one.begin(), one.end());
    all.resize(60 * BYTES_PER_SECOND);
    return all;
}

std::vector<char> speech(int kind) {
    const fs::path out = fs::temp_directory_path() / ("voxlet-flac-bench-" + std::to_string(kind) + ".wav");
    const std::string to16k = " -r 16000 -c 1 -b 16 -e signed-integer " + out.string();
    if (kind == 0) {
        std::string files;
        for (const char* name : {"Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left",
                                 "Rear_Right", "Side_Left", "Side_Right"})
            files += std::string(" /usr/share/sounds/alsa/") + name + ".wav";
        return sixty_seconds("sox -q" + files + to16k, out);
    }
    const fs::path raw = out.string() + ".22k.wav";
    return sixty_seconds("espeak-ng -v ru -w " + raw.string() + " '" + SPOKEN + "' && sox -q -D " +
                             raw.string() + to16k + " && rm -f " + raw.string(),
                         out);
}

void BM_FlacEncode60s(benchmark::State& state) {
    const std::vector<char> audio = speech(static_cast<int>(state.range(0)));
    if (audio.empty()) {
        state.SkipWithError("no speech: needs sox and alsa-utils (natural) or espeak-ng (espeak)");
        return;
    }
    const std::span<const char> pieces[] = {audio};
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string flac = encode_flac(pieces);
        size = flac.size();
        benchmark::DoNotOptimize(flac.data());
    }
    state.counters["flac_percent"] =
        100.0 * static_cast<double>(size) / static_cast<double>(audio.size() + 44);
    state.SetLabel(state.range(0) == 0 ? "natural voice" : "espeak-ng");
}
BENCHMARK(BM_FlacEncode60s)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace murmel
