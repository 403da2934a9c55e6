// Real capture: PortAudio records the virtual microphone while it plays Russian speech, in this
// process and (Linux) through the audio helper process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#ifdef __linux__
#include "murmel/recorder/audio_helper_linux.h"
#endif
#include "murmel/recorder/loudness.h"
#include "murmel/recorder/recorder.h"
#include "murmel/recorder/wav.h"
#include "recorder/mic_rig.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

/// The recording length limit, where a test does not reach it.
constexpr double LIMIT_SECONDS = 600;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<bool> loud_windows(std::span<const char> data) {
    std::vector<bool> loud;
    for (std::size_t at = 0; at + TRIM_WINDOW <= data.size(); at += TRIM_WINDOW)
        loud.push_back(rms(data.subspan(at, TRIM_WINDOW)) >= TRIM_RMS);
    return loud;
}

struct Input {
    const char* name;
    std::function<std::shared_ptr<AudioInput>()> make;
    friend void PrintTo(const Input& input, std::ostream* out) { *out << input.name; }
};

class RealCapture : public ::testing::TestWithParam<Input> {};

TEST_P(RealCapture, RecordsSpeechPlayedIntoTheMicrophone) {
    murmel::testing::TempDir dir;
    test::MicRig rig;
    const std::string speech = (dir.path() / "speech.wav").string();
    rig.render("Проверка записи.", speech);
    const std::vector<char> source = read_wav(speech).data;
    const auto source_loud = loud_windows(source);
    const auto first_loud = std::find(source_loud.begin(), source_loud.end(), true) - source_loud.begin();
    ASSERT_LT(static_cast<std::size_t>(first_loud), source_loud.size()) << "espeak-ng produced silence";
    ASSERT_LT(source.size(), 2 * BYTES_PER_SECOND) << "speech too long for the 3 s recording";

    test::StderrCapture noise;
    auto input = GetParam().make();
    const std::string printed = noise.restore();
    EXPECT_EQ(printed, "") << "device probing reached standard error";

    Recorder rec(input, LIMIT_SECONDS);
    const auto started = std::chrono::steady_clock::now();
    rec.start();
    ASSERT_TRUE(rec.recording());
    std::this_thread::sleep_for(500ms);
    rig.play(speech);
    std::this_thread::sleep_until(started + 3s);
    const RecordingResult result = rec.stop(dir.path());
    EXPECT_FALSE(rec.recording());
    ASSERT_TRUE(result.wav) << "nothing loud was recorded";
    EXPECT_GE(result.loudness, 1);

    const WavFile wav = read_wav(*result.wav);
    EXPECT_EQ(fs::file_size(*result.wav), 44 + wav.data.size());
    EXPECT_EQ(wav.sample_rate, 16000u);
    const std::vector<char>& data = wav.data;
    ASSERT_EQ(data.size() % TRIM_WINDOW, 0u);

    // The file is exactly the trimmed span: its first and last loud windows sit TRIM_PAD windows
    // from its ends.
    const auto loud = loud_windows(data);
    const auto first = std::find(loud.begin(), loud.end(), true) - loud.begin();
    const auto last = loud.rend() - std::find(loud.rbegin(), loud.rend(), true) - 1;
    EXPECT_EQ(first, static_cast<std::ptrdiff_t>(TRIM_PAD));
    EXPECT_EQ(last, static_cast<std::ptrdiff_t>(loud.size() - 1 - TRIM_PAD));

    // The speech itself is in the file, sample for sample: the sound server passes 16 kHz mono
    // s16 through unchanged. Find a stretch from the middle of the speech, then compare the rest.
    const std::size_t probe_at = (static_cast<std::size_t>(first_loud) + 2) * TRIM_WINDOW;
    ASSERT_LT(probe_at + 1600, source.size());
    const auto hit =
        std::search(data.begin(), data.end(), source.begin() + static_cast<std::ptrdiff_t>(probe_at),
                    source.begin() + static_cast<std::ptrdiff_t>(probe_at + 1600));
    ASSERT_NE(hit, data.end()) << "the played speech is not in the recording";
    const std::ptrdiff_t shift = (hit - data.begin()) - static_cast<std::ptrdiff_t>(probe_at);
    // Loud windows of the file lie where the speech was played.
    for (std::size_t k = 0; k < loud.size(); ++k) {
        if (!loud[k]) continue;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k * TRIM_WINDOW) - shift;
        EXPECT_GE(at, -static_cast<std::ptrdiff_t>(TRIM_WINDOW))
            << "loud window " << k << " before the speech";
        EXPECT_LE(at, static_cast<std::ptrdiff_t>(source.size()))
            << "loud window " << k << " after the speech";
    }
    // Every sample of the speech that lies in the file is the played one. The sound server may
    // lose the first milliseconds of a new playback stream; those are espeak-ng's leading silence.
    std::size_t compared = 0, equal = 0;
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(TRIM_WINDOW);
         i < static_cast<std::ptrdiff_t>(source.size()); ++i) {
        const std::ptrdiff_t j = i + shift;
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(data.size())) continue;
        ++compared;
        equal += data[static_cast<std::size_t>(j)] == source[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(equal, compared);
    EXPECT_GT(compared, source.size() / 2);
}

std::vector<Input> inputs() {
    std::vector<Input> all{{"InProcess", [] { return make_portaudio_input(); }}};
#ifdef __linux__
    all.push_back({"AudioHelper", [] {
                       return std::make_shared<AudioHelper>(std::string(VOXLET_TEST_BINARY_DIR) +
                                                            "/murmel/app/voxlet-audio");
                   }});
#endif
    return all;
}

INSTANTIATE_TEST_SUITE_P(Inputs, RealCapture, ::testing::ValuesIn(inputs()),
                         [](const ::testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmel
