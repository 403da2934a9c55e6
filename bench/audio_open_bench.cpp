// Opening the microphone: from open() to the first block of audio, in this process and through
// the audio helper process (Linux), on the virtual microphone (scripts/mic-rig.sh). The helper
// is running, as it is while the program records.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "murmel/recorder/audio_helper_linux.h"
#include "murmel/recorder/recorder.h"
#include "recorder/mic_rig.h"

namespace murmel {
namespace {

using Clock = std::chrono::steady_clock;

test::MicRig& rig() {
    static test::MicRig mic;
    return mic;
}

void open_to_first_block(benchmark::State& state, const std::shared_ptr<AudioInput>& input) {
    for (auto _ : state) {
        std::atomic<bool> arrived{false};
        Clock::time_point first{};
        const auto t0 = Clock::now();
        auto stream = input->open([&](const void*, std::size_t) {
            if (!arrived.load()) {
                first = Clock::now();
                arrived = true;
            }
        });
        while (!arrived) std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.SetIterationTime(std::chrono::duration<double>(first - t0).count());
        stream->abort_and_close();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void BM_OpenToFirstBlock_InProcess(benchmark::State& state) {
    rig();
    static const auto input = make_portaudio_input();
    open_to_first_block(state, input);
}

void BM_OpenToFirstBlock_AudioHelper(benchmark::State& state) {
    rig();
    static const auto input =
        std::make_shared<AudioHelper>(std::string(VOXLET_BINARY_DIR) + "/murmel/app/voxlet-audio");
    open_to_first_block(state, input);
}

BENCHMARK(BM_OpenToFirstBlock_InProcess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenToFirstBlock_AudioHelper)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace murmel
