// With no sound server the program's audio input has no device: start() fails with PortAudio's
// own text and the recorder stays idle. Its own executable: the device list is fixed when
// PortAudio initialises, once per process.
#include <gtest/gtest.h>
#include <portaudio.h>

#include "murmel/recorder/recorder.h"
#include "recorder/mic_rig.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

/// The recording length limit, where a test does not reach it.
constexpr double LIMIT_SECONDS = 600;

bool is_portaudio_text(const std::string& text) {
    for (int code = paNotInitialized; code <= paCanNotReadFromAnOutputOnlyStream + 10; ++code)
        if (code != paNoError && text == Pa_GetErrorText(code)) return true;
    return false;
}

TEST(NoSoundServer, StartFailsWithPortAudioTextAndStaysIdle) {
    murmel::testing::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/voxlet/native");
    test::StderrCapture noise;
    auto input = make_portaudio_input();
    EXPECT_EQ(noise.restore(), "") << "device probing reached standard error";

    Recorder rec(input, LIMIT_SECONDS);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            rec.start();
            FAIL() << "start should fail without an input device";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(is_portaudio_text(e.what())) << e.what();
        }
        EXPECT_FALSE(rec.recording());
        const RecordingResult r = rec.stop("/nonexistent");
        EXPECT_EQ(r.wav, std::nullopt);
        EXPECT_EQ(r.loudness, 0);
    }
}

}  // namespace
}  // namespace murmel
