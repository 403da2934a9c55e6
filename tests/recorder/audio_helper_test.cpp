// The audio helper process: its messages, its life (started on demand, ended when idle, started
// again), a helper that dies mid-recording, and the reasons an open fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "murmel/base/files.h"
#include "murmel/recorder/audio_helper_linux.h"
#include "murmel/recorder/recorder.h"
#include "recorder/mic_rig.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

/// The recording length limit, where a test does not reach it.
constexpr double LIMIT_SECONDS = 600;

using namespace std::chrono_literals;
namespace ah = audio_helper;

// Every test that starts a process runs this binary from the build tree.
const std::string HELPER = std::string(VOXLET_TEST_BINARY_DIR) + "/murmel/app/voxlet-audio";

// Polls done every 10 ms until it returns true, or returns false once limit has passed; done is
// checked again before each deadline check.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A block three records long plus 123 bytes has to be split across several records, each carrying
// the kind and id; the failed message that follows marks the end of the block.
TEST(AudioHelperMessages, BlocksLargerThanARecordArriveWholeInOrder) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    files::Fd a(pair[0]), b(pair[1]);
    std::string block(3 * ah::MAX_RECORD + 123, '\0');
    // The byte pattern i * 7 makes any lost, repeated or reordered piece change the joined
    // payload.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);

    // The sender runs on its own thread, so a send that blocks on a full socket buffer does not
    // stall the receiving loop.
    std::thread sender([&] {
        EXPECT_TRUE(ah::send(a.get(), ah::Kind::block, 42, block));
        EXPECT_TRUE(ah::send(a.get(), ah::Kind::failed, 43, "Invalid device"));
    });
    std::string received;
    // Each recv takes one whole record at most MAX_RECORD long; a longer record would be cut short
    // and the payloads would no longer match.
    std::vector<char> buffer(ah::MAX_RECORD);
    for (;;) {
        const ssize_t got = ::recv(b.get(), buffer.data(), buffer.size(), 0);
        ASSERT_GT(got, 0);
        const auto message = ah::parse({buffer.data(), static_cast<std::size_t>(got)});
        ASSERT_TRUE(message);
        if (message->kind == ah::Kind::failed) {
            EXPECT_EQ(message->id, 43u);
            EXPECT_EQ(message->payload, "Invalid device");
            break;
        }
        EXPECT_EQ(message->kind, ah::Kind::block);
        EXPECT_EQ(message->id, 42u);
        received += message->payload;
    }
    sender.join();
    EXPECT_EQ(received, block);

    EXPECT_FALSE(ah::parse("B\x01\x02"));  // shorter than a header
    b.close();
    // Without that guard the default SIGPIPE action would end the test process.
    EXPECT_FALSE(ah::send(a.get(), ah::Kind::opened, 1));  // the peer is gone: false, no SIGPIPE
}

// The helper lingers 300 ms after its last stream closes, timed by a manual clock. Round 1 checks
// that a new open starts it again after it has ended idle.
TEST(AudioHelper, EndsWhenIdleAndStartsAgainOnDemand) {
    test::MicRig rig;
    test::ManualClock clock;
    AudioHelper helper(HELPER, 300ms, clock);
    const pid_t first = helper.pid();
    ASSERT_GT(first, 0) << "started at once, to warm the audio library up";

    for (int round = 0; round < 2; ++round) {
        std::atomic<std::size_t> bytes{0};
        auto stream = helper.open([&](const void*, std::size_t n) { bytes += n; });
        EXPECT_GT(helper.pid(), 0);
        // Waiting for 3200 bytes shows that audio is actually arriving, not just that a process
        // exists.
        EXPECT_TRUE(eventually([&] { return bytes.load() >= 3200; })) << "no audio in round " << round;
        const pid_t running = helper.pid();
        stream->abort_and_close();
        const std::size_t at_close = bytes.load();
        std::this_thread::sleep_for(100ms);
        // After abort_and_close returns, no further block callback may run.
        EXPECT_EQ(bytes.load(), at_close) << "a block after closing";
        EXPECT_EQ(helper.pid(), running) << "kept while lingering";
        // await_waits(waits + 1) confirms that the lingering timer read the clock after the 299 ms
        // advance; without it, the next check could pass only because the timer had not run yet.
        const std::size_t waits = clock.waits();
        clock.advance(299ms);
        ASSERT_TRUE(clock.await_waits(waits + 1)) << "the lingering timer did not look at the time";
        EXPECT_EQ(helper.pid(), running) << "ended before the lingering time was over";

        // The last millisecond reaches exactly 300 ms, which must end the helper.
        clock.advance(1ms);
        ASSERT_TRUE(eventually([&] { return helper.pid() == 0; })) << "still running when idle";
        // kill with signal 0 fails with ESRCH only once the process has been reaped, not while it
        // is a zombie.
        EXPECT_TRUE(eventually([&] { return ::kill(running, 0) == -1 && errno == ESRCH; }))
            << "the ended helper is still there, or was not reaped";
    }
}

TEST(AudioHelper, RecordsUnderTheProgramsNameSoThatTheServerKeepsItsMicrophone) {
    test::MicRig rig;
    AudioHelper helper(HELPER);
    auto stream = helper.open([](const void*, std::size_t) {});
    const std::string outputs = test::run_command("pactl list source-outputs");
    EXPECT_NE(outputs.find("application.name = \"ALSA plug-in [voxlet]\""), std::string::npos) << outputs;
}

// The source a stream of the rig's server records from, by its name ("Source: N" of the only
// recording stream, looked up among the sources).
std::string recorded_source() {
    // Takes the text after the first "Source: " (8 characters) up to the end of that line as the
    // source index; the result is empty when no stream is recording or no source matches.
    const std::string outputs = test::run_command("pactl list source-outputs");
    const auto at = outputs.find("Source: ");
    if (at == std::string::npos) return "";
    const std::string index = outputs.substr(at + 8, outputs.find('\n', at) - at - 8);
    std::istringstream sources(test::run_command("pactl list short sources"));
    for (std::string line; std::getline(sources, line);)
        if (line.rfind(index + "\t", 0) == 0) {
            const std::size_t name_at = index.size() + 1;
            return line.substr(name_at, line.find('\t', name_at) - name_at);
        }
    return "";
}

TEST(AudioHelper, ListsTheInputsAndRecordsFromTheOneNamedOrTheDefault) {
    test::MicRig rig;
    // The second null sink adds a second monitor input, so choosing by name can be told apart from
    // falling back to the default.
    test::run_command("pactl load-module module-null-sink sink_name=voxlet_mic2 "
                      "sink_properties=device.description=VoxletMic2");
    AudioHelper helper(HELPER);
    const auto inputs = helper.inputs();
    const InputDevice first{"voxlet_mic.monitor", "Monitor of VoxletMic"};
    const InputDevice second{"voxlet_mic2.monitor", "Monitor of VoxletMic2"};
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), first), inputs.end());
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), second), inputs.end());

    struct Row {
        std::string input;
        std::string source;
        bool default_instead;
    };
    const Row rows[] = {
        {second.description, second.id, false},
        {second.id, second.id, false},
        {"", first.id, false},  // the rig's default input
        {"Gone Microphone", first.id, true},
    };
    for (const auto& row : rows) {
        // Each stream leaves scope at the end of its iteration, before the next open.
        auto stream = helper.open([](const void*, std::size_t) {}, {}, row.input);
        EXPECT_EQ(recorded_source(), row.source) << row.input;
        EXPECT_EQ(stream->default_instead(), row.default_instead) << row.input;
    }
}

// The helper is killed with SIGKILL 400 ms into a recording; the input-lost callback must run
// exactly once with the helper's reason, and the audio from before the kill must be kept.
TEST(AudioHelper, KeepsTheRecordedAudioWhenTheHelperDies) {
    test::MicRig rig;
    auto helper = std::make_shared<AudioHelper>(HELPER);
    std::atomic<int> lost = 0;
    Recorder recorder(helper, LIMIT_SECONDS, {},
                      InputSignals{[&](const std::string& reason) {
                                       EXPECT_EQ(reason, "the audio helper stopped");
                                       ++lost;
                                   },
                                   {}});
    recorder.start();
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(::kill(helper->pid(), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return helper->pid() == 0; }));
    // Said by the helper's end, well before the stall rule would.
    EXPECT_TRUE(eventually([&] { return lost == 1; }, STALL_LIMIT / 2)) << "the recording was not told";

    const auto started = std::chrono::steady_clock::now();
    const Capture capture = recorder.end();
    // end() must return quickly rather than wait on the dead helper.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "ending waited for the dead helper";
    EXPECT_GT(capture.seconds(), 0.1) << "the audio from before the helper died is lost";

    // Starting again spawns a fresh helper; lost staying at 1 shows that the new helper's start
    // does not report a loss again.
    recorder.start();  // a new helper
    EXPECT_GT(helper->pid(), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(recorder.end().seconds(), 0.05);
    EXPECT_EQ(lost, 1);
}

TEST(AudioHelper, SaysWhyAStreamCannotOpen) {
    {
        // A missing binary leaves pid 0 and makes open throw an error that names the path.
        AudioHelper missing("/nonexistent/voxlet-audio");
        EXPECT_EQ(missing.pid(), 0);
        try {
            missing.open([](const void*, std::size_t) {});
            FAIL() << "opened without a helper";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot start the audio helper /nonexistent/voxlet-audio"),
                      std::string::npos)
                << e.what();
        }
    }
    {
        // The helper inherits the environment: no sound server, so PortAudio's own reason.
        murmel::testing::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/voxlet/native");
        auto helper = std::make_shared<AudioHelper>(HELPER);
        Recorder recorder(helper, LIMIT_SECONDS);
        // Two attempts show that a failed start leaves the recorder not recording and free to try
        // again with the same helper.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                recorder.start();
                FAIL() << "started without an input device";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()), "");
                EXPECT_EQ(std::string(e.what()).find("audio helper"), std::string::npos) << e.what();
            }
            EXPECT_FALSE(recorder.recording());
            EXPECT_GT(helper->pid(), 0) << "the helper itself is fine";
        }
    }
}

}  // namespace
}  // namespace murmel
