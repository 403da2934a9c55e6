// What stop() does after taking the blocks (loudness, trimming, writing the WAV file and
// flushing it to the disk), for a 60 s and a 600 s recording. Only stop() is timed; filling the
// recorder and deleting the file are not.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/recorder_audio.h"
#include "murmel/recorder/loudness.h"

namespace murmel {
namespace {

void BM_RecorderStop(benchmark::State& state) {
    const auto audio = bench::speech_like(static_cast<int>(state.range(0)));
    auto input = std::make_shared<bench::ManualInput>();
    Recorder rec(input, 3600);  // the longest limit the settings admit: never reached here
    for (auto _ : state) {
        rec.start();
        input->deliver(audio, 1024);
        const auto t0 = std::chrono::steady_clock::now();
        const RecordingResult result = rec.stop(std::filesystem::temp_directory_path());
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (!result.wav)
            state.SkipWithError("no WAV file");
        else
            std::filesystem::remove(*result.wav);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(audio.size()));
}
BENCHMARK(BM_RecorderStop)
    ->Arg(60)
    ->Arg(600)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The analysis alone (one pass: loudness of the whole and the trimmed range).
void BM_AnalyseAudio(benchmark::State& state) {
    const auto audio = bench::speech_like(static_cast<int>(state.range(0)));
    const std::span<const char> pieces[] = {audio};
    for (auto _ : state) benchmark::DoNotOptimize(analyse_audio(pieces));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(audio.size()));
}
BENCHMARK(BM_AnalyseAudio)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmel
