/*
 * Drives Recorder through a FakeAudioInput that counts opens and aborts and lets a test push
 * blocks, fail the open or end the stream. Each test then checks what stop, end, take and
 * save_capture give. A recording shorter than MIN_BYTES yields no file and a quiet one yields only
 * its loudness. Otherwise the file holds the trimmed range while the loudness covers the whole
 * recording. Tests also pin down the overflow callback, the silence and loss signals, and that
 * blocks arriving outside a recording never reach the next one.
 */
#include "murmel/recorder/recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "murmel/recorder/flac.h"
#include "murmel/recorder/loudness.h"
#include "murmel/recorder/wav.h"
#include "recorder/audio_fixtures.h"
#include "recorder/fake_audio_input.h"
#include "recorder/flac_decode.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

/// The recording length limit, where a test does not reach it.
constexpr double LIMIT_SECONDS = 600;

namespace fs = std::filesystem;
using test::windows_with;

class RecorderTest : public ::testing::Test {
protected:
    murmel::testing::TempDir dir;
    
    std::shared_ptr<test::FakeAudioInput> input = std::make_shared<test::FakeAudioInput>();

    // Delivers `data` in blocks of `block` bytes (the last one shorter).
    void deliver(const std::vector<char>& data, std::size_t block = 1024) {
        // The last block is cut at data.size(), so any block size delivers every byte exactly
        // once.
        for (std::size_t at = 0; at < data.size(); at += block)
            input->deliver({data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + block))});
    }
    std::vector<char> wav_data(const fs::path& path) { return read_wav(path).data; }
};

TEST_F(RecorderTest, ShortRecordingsGiveNothing) {
    Recorder rec(input, LIMIT_SECONDS);
    // Stopping an idle recorder gives no file and does not abort the input.
    EXPECT_EQ(rec.stop(dir.path()).wav, std::nullopt);  // idle

    rec.start();
    EXPECT_TRUE(rec.recording());
    deliver(windows_with(2, 5000, {}, 0));  // 0.2 s, loud
    const RecordingResult r = rec.stop(dir.path());
    EXPECT_FALSE(rec.recording());
    EXPECT_EQ(r.wav, std::nullopt);
    EXPECT_EQ(r.loudness, 0);
    // Two windows are 0.2 s, under MIN_BYTES. The stream is still aborted, but even loud audio
    // gives loudness 0 and no file.
    EXPECT_EQ(input->aborts, 1);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    const RecordingResult again = rec.stop(dir.path());  // stop twice
    EXPECT_EQ(again.wav, std::nullopt);
    EXPECT_EQ(again.loudness, 0);
    // The second stop finds the recorder idle and aborts nothing more.
    EXPECT_EQ(input->aborts, 1);
}

TEST_F(RecorderTest, ExactlyMinimumLengthIsKept) {
    Recorder rec(input, LIMIT_SECONDS);
    rec.start();
    const auto audio = windows_with(3, 800, {}, 0);
    // MIN_BYTES is three windows, and a recording of exactly that size is kept whole.
    ASSERT_EQ(audio.size(), MIN_BYTES);
    deliver(audio, 1000);
    const RecordingResult r = rec.stop(dir.path());
    ASSERT_TRUE(r.wav);
    EXPECT_EQ(r.loudness, 800);
    EXPECT_EQ(wav_data(*r.wav), audio);
}

TEST_F(RecorderTest, QuietRecordingGivesLoudnessWithoutFile) {
    Recorder rec(input, LIMIT_SECONDS);
    rec.start();
    deliver(windows_with(20, 50, {}, 0));  // 2 s, every window at 50
    const RecordingResult r = rec.stop(dir.path());
    EXPECT_EQ(r.wav, std::nullopt);
    // Loudness 50 is reported even though no window is loud enough to keep a file.
    EXPECT_EQ(r.loudness, 50);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(RecorderTest, SpeechIsTrimmedAndLoudnessIsOfTheWhole) {
    Recorder rec(input, LIMIT_SECONDS);
    rec.start();
    const auto audio = windows_with(20, 10, {5, 6, 7, 8, 9}, 1000);
    deliver(audio, 777);
    const RecordingResult r = rec.stop(dir.path());
    ASSERT_TRUE(r.wav);
    // sqrt((5 * 1000^2 + 15 * 10^2) / 20) = 500.07
    EXPECT_EQ(r.loudness, 500);
    // Loud windows 5 to 9, plus three on either side, keep windows 2 to 12: 11 windows after the
    // 44-byte header.
    EXPECT_EQ(fs::file_size(*r.wav), 44 + 11 * TRIM_WINDOW);
    const std::vector<char> kept(audio.begin() + 2 * TRIM_WINDOW, audio.begin() + 13 * TRIM_WINDOW);
    EXPECT_EQ(wav_data(*r.wav), kept);
    EXPECT_EQ(r.wav->parent_path(), dir.path());
}

TEST_F(RecorderTest, FlacOfTheTrimmedSlabsHoldsTheWavFilesSamples) {
    Recorder rec(input, LIMIT_SECONDS);
    rec.start();
    // 6.5 s: the kept range (windows 2 to 61) starts inside the first slab and ends inside the last.
    const auto audio = windows_with(65, 10, {5, 20, 40, 58}, 3000);
    deliver(audio, 777);
    // end() stops without writing, so the same Capture feeds both the WAV and the FLAC path.
    const Capture capture = rec.end();
    const RecordingResult r = save_capture(capture, dir.path());
    ASSERT_TRUE(r.wav);
    const test::DecodedFlac d = test::decode_flac(encode_flac(trim_capture(capture).kept));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.samples, wav_data(*r.wav));
    // The kept samples must span more than two slabs, so the piecewise encoding is exercised.
    EXPECT_GT(d.samples.size(), 2 * SampleBuffer::SLAB_BYTES);
}

TEST_F(RecorderTest, OverflowSignalledOnceOutsideTheLockAndRecordingGoesOn) {
    int calls = 0;
    std::size_t blocks_at_call = 0;
    std::size_t blocks = 0;
    Recorder* self = nullptr;
    // The limit is one second. self is set after construction because the callback needs the
    // finished recorder.
    Recorder rec(input, 1, [&] {
        ++calls;
        blocks_at_call = blocks;
        EXPECT_TRUE(self->recording());  // would deadlock if the lock were still held
    });
    self = &rec;
    rec.start();
    const std::vector<char> block(3000, 0);
    for (int i = 0; i < 20; ++i) {
        ++blocks;
        input->deliver(block);
    }
    // Twenty blocks pass the limit, but the callback fires once per recording.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(blocks_at_call, 11u);  // 33000 bytes is the first count above 32000
    EXPECT_TRUE(rec.recording());

    // Quiet data: nothing was dropped, the loudness covers all 60000 bytes.
    const auto result = rec.stop(dir.path());
    EXPECT_EQ(result.wav, std::nullopt);

    // A new recording may signal again.
    rec.start();
    for (int i = 0; i < 11; ++i) input->deliver(block);
    // start resets the signal, so 11 more blocks cross the limit again.
    EXPECT_EQ(calls, 2);
    rec.stop(dir.path());
}

TEST_F(RecorderTest, StartWhileRecordingKeepsTheBlocks) {
    Recorder rec(input, LIMIT_SECONDS);
    rec.start();
    const auto audio = windows_with(10, 0, {4, 5}, 2000);
    deliver({audio.begin(), audio.begin() + 5 * TRIM_WINDOW});
    rec.start();
    // The second start keeps the open stream and the blocks already received.
    EXPECT_EQ(input->opens, 1);
    deliver({audio.begin() + 5 * TRIM_WINDOW, audio.end()});
    const RecordingResult r = rec.stop(dir.path());
    ASSERT_TRUE(r.wav);
    // Loud windows 4 and 5, with a three-window margin, keep windows 1 to 8.
    EXPECT_EQ(wav_data(*r.wav),
              std::vector<char>(audio.begin() + TRIM_WINDOW, audio.begin() + 9 * TRIM_WINDOW));
}

TEST_F(RecorderTest, BlocksArrivingDuringStopAreDroppedByTheNextStart) {
    Recorder rec(input, LIMIT_SECONDS);
    const auto late = windows_with(3, 3000, {}, 0);
    // Loud late blocks arrive while the stop aborts. They reach neither file, and loudness 700
    // below shows they did not enter the second recording.
    input->on_abort = [&] { input->deliver(late); };  // the audio thread races the abort
    rec.start();
    const auto first = windows_with(5, 0, {2}, 3000);
    deliver(first);
    const RecordingResult one = rec.stop(dir.path());
    ASSERT_TRUE(one.wav);
    EXPECT_EQ(wav_data(*one.wav), first);

    input->on_abort = nullptr;
    rec.start();
    const auto second = windows_with(3, 700, {}, 0);
    deliver(second);
    const RecordingResult two = rec.stop(dir.path());
    ASSERT_TRUE(two.wav);
    EXPECT_EQ(wav_data(*two.wav), second);
    EXPECT_EQ(two.loudness, 700);
}

TEST_F(RecorderTest, FailedOpenLeavesTheRecorderIdle) {
    Recorder rec(input, LIMIT_SECONDS);
    input->fail = "Invalid device";
    try {
        rec.start();
        FAIL() << "start should fail";
    } catch (const std::runtime_error& e) {
        // The input's error text reaches the caller unchanged.
        EXPECT_STREQ(e.what(), "Invalid device");
    }
    EXPECT_FALSE(rec.recording());
    EXPECT_EQ(rec.stop(dir.path()).wav, std::nullopt);

    input->fail.clear();
    rec.start();
    EXPECT_TRUE(rec.recording());
    rec.stop(dir.path());
}

TEST_F(RecorderTest, DestroyingWhileRecordingAbortsTheStream) {
    {
        Recorder rec(input, LIMIT_SECONDS);
        rec.start();
        input->deliver(std::vector<char>(640, 0));
    }
    EXPECT_EQ(input->aborts, 1);
    { Recorder idle(input, LIMIT_SECONDS); }
    // Destroying an idle recorder aborts nothing.
    EXPECT_EQ(input->aborts, 1);
}

TEST_F(RecorderTest, UnwritableFolderFailsTheSaveAndLeavesTheRecorderIdleWithTheSamples) {
    Recorder rec(input, LIMIT_SECONDS);
    rec.start();
    const auto audio = windows_with(5, 3000, {}, 0);
    deliver(audio);
    const Capture capture = rec.end();
    EXPECT_FALSE(rec.recording());
    EXPECT_EQ(input->aborts, 1);
    // The failed save leaves capture intact; it is const and is used again below.
    EXPECT_THROW(save_capture(capture, "/nonexistent/voxlet-test"), std::system_error);
    // The samples are still there for a second place to write them.
    const RecordingResult r = save_capture(capture, dir.path());
    ASSERT_TRUE(r.wav);
    EXPECT_EQ(wav_data(*r.wav), audio);
}

// Blocks from another thread while the main thread starts, polls and stops: under TSan this
// checks that every shared field is guarded.
TEST_F(RecorderTest, AudioThreadRacesStartAndStop) {
    std::atomic<int> overflows = 0;
    // At the 32000 bytes per second the overflow test shows, 0.05 s is 1600 bytes. So the third
    // 640-byte block overflows any recording the audio thread keeps fed.
    Recorder rec(input, 0.05, [&] { ++overflows; });
    std::atomic<bool> done = false;
    rec.start();
    std::thread audio([&] {
        const std::vector<char> block(640, 0);
        while (!done) input->deliver(block);
    });
    for (int i = 0; i < 200; ++i) {
        rec.start();
        (void)rec.recording();
        (void)rec.stop(dir.path());
    }
    rec.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (overflows == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    rec.stop(dir.path());
    // done is set only after the last stop, and the thread is joined before rec goes out of scope.
    done = true;
    audio.join();
    EXPECT_GE(overflows.load(), 1);
    EXPECT_FALSE(rec.recording());
}

// The stop hands the samples over before the device's slow close: blocks after take() are
// dropped, and the stream is closed by close_device() or, left open, by the next start.
TEST_F(RecorderTest, TakeHandsTheSamplesOverAndLeavesTheCloseForLater) {
    Recorder rec(input, LIMIT_SECONDS);
    rec.start();
    const std::vector<char> block(1000, 7);
    input->deliver(block);
    const Capture taken = rec.take();
    EXPECT_EQ(taken.samples.size(), 1000u);
    EXPECT_FALSE(rec.recording());
    // take hands the samples over without aborting the stream.
    EXPECT_EQ(input->aborts, 0);
    input->deliver(block);  // the stream still runs until it is closed: the block is dropped
    rec.close_device();
    EXPECT_EQ(input->aborts, 1);
    // A second close_device finds no open stream.
    rec.close_device();
    EXPECT_EQ(input->aborts, 1);

    rec.start();
    input->deliver(block);
    EXPECT_EQ(rec.take().samples.size(), 1000u);
    rec.start();  // closes the taken stream before opening the next one
    EXPECT_EQ(input->aborts, 2);
    // Opens count the three starts; the third start aborted the stream that the second take left
    // open.
    EXPECT_EQ(input->opens, 3);
    EXPECT_EQ(rec.end().samples.size(), 0u);
    // end on a recording with no blocks gives no samples and aborts the third stream.
    EXPECT_EQ(input->aborts, 3);
}

// What the recorder tells about its input: each signal once per recording, only while it runs.
struct InputHeard {
    std::mutex mutex;
    std::vector<std::string> lost;
    int silent = 0;
    // Returns the lost and silent callbacks in that order. Each locks mutex because the stall
    // test's loss arrives while the test thread only sleeps and polls lost_count.
    InputSignals signals() {
        return {[this](const std::string& reason) {
                    std::lock_guard lock(mutex);
                    lost.push_back(reason);
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++silent;
                }};
    }
    std::size_t lost_count() {
        std::lock_guard lock(mutex);
        return lost.size();
    }
};

TEST_F(RecorderTest, ASilentStartIsToldOnceAndSoundIsNot) {
    InputHeard heard;
    Recorder rec(input, LIMIT_SECONDS, {}, heard.signals());
    rec.start();
    deliver(test::windows({}, 14 * TRIM_WINDOW), 1000);
    // 14 windows' worth of bytes is 1.4 s, not yet long enough to count as silent.
    EXPECT_EQ(heard.silent, 0) << "told before 1.5 s";
    deliver(test::windows({}, 10 * TRIM_WINDOW), 1000);
    // At 2.4 s the silent signal has come, exactly once.
    EXPECT_EQ(heard.silent, 1);
    (void)rec.end();

    rec.start();
    deliver(test::windows_with(20, 0, {14}, 500));
    EXPECT_EQ(heard.silent, 1) << "speech at 1.4 s is no silent input";
    (void)rec.end();
}

TEST_F(RecorderTest, AStreamThatEndsByItselfIsALossOncePerRecordingAndNotAfterTheStop) {
    InputHeard heard;
    Recorder rec(input, LIMIT_SECONDS, {}, heard.signals());
    rec.start();
    deliver(test::windows({500, 500}));
    input->end("device gone");
    input->end("device gone");
    // A repeated end in the same recording is not told twice.
    EXPECT_EQ(heard.lost, std::vector<std::string>{"device gone"});
    EXPECT_TRUE(rec.recording()) << "the samples wait for the controller's stop";
    // The two windows delivered before the end are kept.
    EXPECT_EQ(rec.end().samples.size(), 2 * TRIM_WINDOW);

    rec.start();
    (void)rec.take();
    input->end("late");
    // After take, the recorder no longer tells a loss.
    EXPECT_EQ(heard.lost_count(), 1u);
    // The stream left open by take still needs closing.
    rec.close_device();
}

TEST_F(RecorderTest, AnInputThatStopsDeliveringIsLostAfterASecond) {
    using namespace std::chrono_literals;
    InputHeard heard;
    Recorder rec(input, LIMIT_SECONDS, {}, heard.signals());
    rec.start();
    const auto started = std::chrono::steady_clock::now();
    deliver(test::windows({500}));
    // Polls every 20 ms with a five-second cap, so a missing signal fails the test rather than
    // hanging it.
    while (heard.lost_count() == 0 && std::chrono::steady_clock::now() - started < 5s)
        std::this_thread::sleep_for(20ms);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(heard.lost_count(), 1u);
    EXPECT_GT(waited, STALL_LIMIT);
    EXPECT_LT(waited, FIRST_BLOCK_LIMIT) << "a stall after the first block is told after STALL_LIMIT";
    // The single delivered window is still handed over after the loss.
    EXPECT_EQ(rec.end().samples.size(), TRIM_WINDOW);
}

}  // namespace
}  // namespace murmel
