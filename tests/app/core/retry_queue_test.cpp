// The retry queue of kept recordings: the schedule on a fake clock, what a failure means for
// trying again, and the queue over a real failed/ folder with a fake recogniser (attempts run at
// once; their result is taken in at the next tick, as on the main thread).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "murmel/app/core/retry_queue.h"
#include "murmel/texts/texts.h"
#include "murmel/pipeline/keys.h"
#include "murmel/pipeline/recordings.h"
#include "murmel/recorder/wav.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using murmel::testing::TempDir;
using murmel::testing::write_file;

// A point on the monotonic clock, `seconds` after its start.
RetrySchedule::Time at(double seconds) {
    return RetrySchedule::Time{} +
           std::chrono::round<RetrySchedule::Time::duration>(std::chrono::duration<double>(seconds));
}

KeyFilesStamp stamp(long long mtime) { return KeyFilesStamp{{KeyFilesStamp::File{true, 10, mtime, 1}}}; }

TEST(RetrySchedule, PausesGrowThenRepeatAndAnAnswerStartsThemOver) {
    const KeyFilesStamp keys = stamp(1);
    RetrySchedule s(at(1000.0));
    EXPECT_FALSE(s.due(at(1029.9), keys));  // recordings found at the start wait one pause too
    EXPECT_TRUE(s.due(at(1030.0), keys));

    // Each failure that may pass waits the next pause: 30 s, 1, 2, 5, then every 10 min.
    double now = 1030.0;
    for (const double pause : {30.0, 60.0, 120.0, 300.0, 600.0, 600.0, 600.0}) {
        s.record(ServiceOutcome::transient, at(now), keys, true);
        EXPECT_FALSE(s.due(at(now + pause - 0.5), keys)) << pause;
        EXPECT_TRUE(s.due(at(now + pause), keys)) << pause;
        now += pause;
    }

    // A successful dictation: the next retry within the first pause, and the pauses start over.
    s.record(ServiceOutcome::transient, at(now), keys, true);  // waiting 10 min now
    s.record(ServiceOutcome::answered, at(now + 5), keys, false);
    EXPECT_FALSE(s.due(at(now + 34), keys));
    EXPECT_TRUE(s.due(at(now + 35), keys));
    s.record(ServiceOutcome::transient, at(now + 35), keys, true);
    EXPECT_TRUE(s.due(at(now + 65), keys));

    // An answered retry: the next recording may go at once.
    s.record(ServiceOutcome::answered, at(now + 70), keys, true);
    EXPECT_TRUE(s.due(at(now + 70), keys));
    // A recording the service refuses changes nothing for the others.
    s.record(ServiceOutcome::bad_recording, at(now + 71), keys, true);
    EXPECT_TRUE(s.due(at(now + 71), keys));
}

TEST(RetrySchedule, RejectedKeysWaitForTheKeyFilesToChangeNotForTime) {
    RetrySchedule s(at(0.0));
    s.record(ServiceOutcome::keys_rejected, at(10.0), stamp(1), false);
    EXPECT_TRUE(s.waiting_for_keys());
    EXPECT_FALSE(s.due(at(1e9), stamp(1)));
    EXPECT_TRUE(s.due(at(11.0), stamp(2)));  // edited: at once
    // Still refused after the edit: wait for the next one.
    s.record(ServiceOutcome::keys_rejected, at(12.0), stamp(2), true);
    EXPECT_FALSE(s.due(at(1e9), stamp(2)));
    // Keys that work end the wait.
    s.record(ServiceOutcome::answered, at(13.0), stamp(2), false);
    EXPECT_FALSE(s.waiting_for_keys());
    EXPECT_TRUE(s.due(at(43.0), stamp(2)));
}

TEST(RetrySchedule, ScaleShortensEveryPause) {
    RetrySchedule s(at(0.0), 0.1);
    EXPECT_TRUE(s.due(at(3.0), stamp(1)));
    s.record(ServiceOutcome::transient, at(3.0), stamp(1), true);
    s.record(ServiceOutcome::transient, at(3.0), stamp(1), true);
    EXPECT_FALSE(s.due(at(8.9), stamp(1)));
    EXPECT_TRUE(s.due(at(9.0), stamp(1)));
}

TEST(RetryClassification, StatusesOfEveryAttempt) {
    const struct {
        std::vector<int> statuses;
        ServiceOutcome expected;
    } cases[] = {
        {{0, 0}, ServiceOutcome::transient},             // no connection, time-outs
        {{429, 503}, ServiceOutcome::transient},
        {{500, 502, 504, 0}, ServiceOutcome::transient},
        {{401, 403}, ServiceOutcome::keys_rejected},     // every key refused
        {{}, ServiceOutcome::keys_rejected},             // no key at all
        {{401, 503}, ServiceOutcome::transient},         // the second key may work once it is up
        {{400, 400}, ServiceOutcome::bad_recording},
        {{503, 413}, ServiceOutcome::bad_recording},
        {{415}, ServiceOutcome::bad_recording},
        {{404, 404}, ServiceOutcome::transient},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_statuses(c.statuses), c.expected) << ::testing::PrintToString(c.statuses);
        EXPECT_EQ(classify_failure(ServiceError("x", c.statuses)), c.expected);
    }
    // Anything else (a malformed answer, an unreadable reply) may pass by itself.
    EXPECT_EQ(classify_failure(std::runtime_error("ответ сервиса неверного формата")), ServiceOutcome::transient);
}

TEST(RetryClassification, KeyFilesStampSeesAnEdit) {
    TempDir dir;
    const fs::path env = dir / ".env";
    const KeyFilesStamp none = key_files_stamp({env, dir / "missing"});
    write_file(env, "GROQ_API_KEY_1=a\n");
    const KeyFilesStamp first = key_files_stamp({env, dir / "missing"});
    EXPECT_NE(first, none);
    EXPECT_EQ(first, key_files_stamp({env, dir / "missing"}));
    write_file(env, "GROQ_API_KEY_1=b\n");  // same size: the modification time tells
    EXPECT_NE(key_files_stamp({env, dir / "missing"}), first);
}

/// A WAV file as the recorder writes it, with `seconds` of a non-silent pattern.
void write_recording(const fs::path& path, double seconds, long long mtime) {
    const auto bytes = static_cast<std::uint32_t>(seconds * 16000) * 2;
    const auto header = wav_header(bytes);
    std::string data(header.begin(), header.end());
    for (std::uint32_t i = 0; i < bytes; ++i) data.push_back(static_cast<char>(i * 7));
    write_file(path, data);
    const fs::file_time_type base = fs::last_write_time(path);
    fs::last_write_time(path, base - std::chrono::seconds(100000) + std::chrono::seconds(mtime));
}

struct QueueFixture {
    TempDir dir;
    fs::path failed = dir / "failed";
    double now = 1000.0;
    long long key_mtime = 1;
    int reloads = 0;
    std::vector<std::string> notices;
    std::vector<fs::path> sent;
    /// Per file name: the failure to throw; absent: recognised as "текст <name>".
    std::map<std::string, std::function<void()>> failing;
    std::unique_ptr<RetryQueue> queue;

    QueueFixture() {
        fs::create_directories(failed);
        RetrySeams seams;
        seams.recognise = [this](const fs::path& wav) {
            sent.push_back(wav);
            if (auto f = failing.find(wav.filename().string()); f != failing.end()) f->second();
            return ProcessResult{"raw", "текст " + wav.filename().string(), false};
        };
        seams.key_stamp = [this] { return stamp(key_mtime); };
        seams.reload_keys = [this] { ++reloads; };
        seams.spawn = [](std::function<void()> work) {
            work();
            return std::thread();
        };
        seams.notify = [this](const std::string& text) { notices.push_back(text); };
        queue = std::make_unique<RetryQueue>(failed, std::move(seams), at(now));
    }
    /// Ticks at `at` twice: the first starts an attempt, the second takes its result in.
    void tick_at(double seconds, bool busy = false, bool automatic = true) {
        now = seconds;
        queue->tick(at(now), busy, automatic);
        queue->tick(at(now), busy, automatic);
    }
};

TEST(RetryQueue, RecognisesOneAtATimeWhenDueNeverWhileBusyAndDeletesTheFile) {
    QueueFixture f;
    write_recording(f.failed / "a.wav", 1.0, 10);
    write_recording(f.failed / "b.wav", 1.0, 20);
    EXPECT_EQ(f.queue->waiting(), 2u);

    f.tick_at(1029);  // the first pause is not over
    f.tick_at(1031, /*busy=*/true);
    EXPECT_TRUE(f.sent.empty());

    f.queue->tick(at(1031), false, true);  // starts the oldest
    EXPECT_EQ(f.sent, std::vector<fs::path>{f.failed / "a.wav"});
    EXPECT_FALSE(fs::exists(f.failed / "a.wav"));
    EXPECT_TRUE(f.queue->running());
    f.queue->tick(at(1031), false, true);  // takes it in, then the next one follows at once
    ASSERT_EQ(f.sent.size(), 2u);
    f.queue->tick(at(1032), false, true);
    EXPECT_EQ(f.queue->waiting(), 0u);
    ASSERT_EQ(f.queue->recognised().size(), 2u);
    EXPECT_EQ(f.queue->recognised()[0].text, "текст a.wav");
    ASSERT_EQ(f.notices.size(), 2u);
    EXPECT_TRUE(f.notices[0].starts_with("Распознана сохранённая запись от ")) << f.notices[0];
    EXPECT_TRUE(f.notices[0].ends_with(": «текст a.wav»")) << f.notices[0];
    f.tick_at(5000);
    EXPECT_EQ(f.sent.size(), 2u);
}

TEST(RetryQueue, TransientFailureKeepsTheFileAndWaitsTheGrowingPauses) {
    QueueFixture f;
    write_recording(f.failed / "a.wav", 1.0, 10);
    f.failing["a.wav"] = [] { throw ServiceError("HTTP 503", {503, 503}); };
    f.tick_at(1030);
    EXPECT_EQ(f.sent.size(), 1u);
    f.tick_at(1059);
    EXPECT_EQ(f.sent.size(), 1u);
    f.tick_at(1060);  // 30 s later
    EXPECT_EQ(f.sent.size(), 2u);
    f.tick_at(1119);
    EXPECT_EQ(f.sent.size(), 2u);
    f.failing.clear();
    f.tick_at(1120);  // 1 min later, recovered
    EXPECT_EQ(f.sent.size(), 3u);
    EXPECT_FALSE(fs::exists(f.failed / "a.wav"));
    EXPECT_TRUE(f.notices.size() == 1 && f.notices[0].ends_with("«текст a.wav»"));
}

TEST(RetryQueue, RejectedKeysWaitForTheKeyFilesThenOneAttempt) {
    QueueFixture f;
    write_recording(f.failed / "a.wav", 1.0, 10);
    f.failing["a.wav"] = [] { throw ServiceError("HTTP 401", {401}); };
    f.queue->dictation_ended(ServiceOutcome::keys_rejected, at(1000));
    f.tick_at(1030);
    f.tick_at(90000);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.queue->waiting_for_keys());

    f.key_mtime = 2;  // .env edited
    f.tick_at(90001);
    EXPECT_EQ(f.reloads, 1);
    EXPECT_EQ(f.sent.size(), 1u);
    f.tick_at(200000);
    EXPECT_EQ(f.sent.size(), 1u);  // refused again: waits for the next edit
    EXPECT_TRUE(fs::exists(f.failed / "a.wav"));
}

TEST(RetryQueue, ForeignAndRefusedRecordingsAreLeftAloneTheOthersGoOn) {
    QueueFixture f;
    write_file(f.failed / "notes.wav", "not a wav at all");
    write_recording(f.failed / "big.wav", 1.0, 20);
    write_recording(f.failed / "good.wav", 1.0, 30);
    f.failing["big.wav"] = [] { throw ServiceError("HTTP 413", {413}); };
    for (int i = 0; i < 4; ++i) f.tick_at(1030 + i);
    EXPECT_EQ(f.sent, (std::vector<fs::path>{f.failed / "big.wav", f.failed / "good.wav"}));  // notes.wav never sent
    EXPECT_EQ(f.queue->left_alone(), 2u);
    EXPECT_EQ(f.queue->waiting(), 0u);
    f.queue->recognise_now();
    for (int i = 0; i < 4; ++i) f.tick_at(2000 + i);
    EXPECT_EQ(f.sent.size(), 2u);
    EXPECT_TRUE(fs::exists(f.failed / "notes.wav"));
    EXPECT_TRUE(fs::exists(f.failed / "big.wav"));
}

TEST(RetryQueue, AutomaticOffOnlyRecognisesOnRequestAllInOneRound) {
    QueueFixture f;
    write_recording(f.failed / "a.wav", 1.0, 10);
    write_recording(f.failed / "b.wav", 1.0, 20);
    f.tick_at(5000, false, /*automatic=*/false);
    EXPECT_TRUE(f.sent.empty());
    f.queue->recognise_now();
    for (int i = 0; i < 4; ++i) f.tick_at(5001 + i, false, false);
    EXPECT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.queue->waiting(), 0u);
}

TEST(RetryQueue, AFileClaimedElsewhereIsNeverRecognisedHere) {
    QueueFixture f;
    write_recording(f.failed / "a.wav", 1.0, 10);
    write_recording(f.failed / "b.wav", 1.0, 20);
    {
        std::optional<RecordingClaim> elsewhere = RecordingClaim::take(f.failed / "a.wav");
        ASSERT_TRUE(elsewhere);
        f.tick_at(1030);
        EXPECT_EQ(f.sent, std::vector<fs::path>{f.failed / "b.wav"});
        f.tick_at(1031);
        EXPECT_EQ(f.sent.size(), 1u);
        ASSERT_TRUE(elsewhere->remove(f.failed / "a.wav"));  // recognised there
    }
    f.tick_at(1032);
    EXPECT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.notices.size(), 1u);
}

}  // namespace
}  // namespace murmel
