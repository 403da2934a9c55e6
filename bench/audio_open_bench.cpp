// Opening the microphone: from open() to the first block of audio, in this process and through
// the audio helper process (Linux), on the virtual microphone (scripts/mic-rig.sh), from the
// default input and from one named by the `microphone` setting (the helper looks it up among the
// sound server's sources first). The helper is running, as it is while the program records.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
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

void open_to_first_block(benchmark::State& state, const std::shared_ptr<AudioInput>& input,
                         const std::string& microphone = {}) {
    for (auto _ : state) {
        std::atomic<bool> arrived{false};
        Clock::time_point first{};
        const auto t0 = Clock::now();
        auto stream = input->open([&](const void*, std::size_t) {
            if (!arrived.load()) {
                first = Clock::now();
                arrived = true;
            }
        }, {}, microphone);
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

std::shared_ptr<AudioInput> helper() {
    static const auto input =
        std::make_shared<AudioHelper>(std::string(VOXLET_BINARY_DIR) + "/murmel/app/voxlet-audio");
    return input;
}

void BM_OpenToFirstBlock_AudioHelper(benchmark::State& state) {
    rig();
    open_to_first_block(state, helper());
}

// The rig's input by the name the menu writes.
void BM_OpenToFirstBlock_AudioHelperNamedInput(benchmark::State& state) {
    rig();
    open_to_first_block(state, helper(), "Monitor of VoxletMic");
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
BENCHMARK(BM_OpenToFirstBlock_AudioHelperNamedInput)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace murmel
