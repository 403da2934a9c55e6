// The recognition job with a fake pipeline, a fake paster and a temporary data folder: one case
// per branch, checking the events, what reached the clipboard or the paste, the sound, and that
// the temporary WAV file never stays behind.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/controller_fakes.h"
#include "murmel/app/recognition_job.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::FakeRecorder;
using testing::FakeSettings;
using testing::FakeShell;
using testing::Trace;

struct Outcome {
    std::optional<ProcessResult> result;  ///< none: the transcription fails with "boom"
};

class FakePipeline final : public Recognizer {
public:
    // Counts calls, keeps the upload text, checks the WAV still exists while processing, and
    // throws "boom" when no result is set, which drives the failure cases.
    ProcessResult process(const fs::path& wav, std::string encoded) override {
        ++calls;
        flac = std::move(encoded);
        EXPECT_TRUE(fs::exists(wav));
        if (!result) throw std::runtime_error("boom");
        return *result;
    }
    std::optional<ProcessResult> result;
    int calls = 0;
    std::string flac;  ///< what the last call was handed for the upload
};

class FakePaster final : public TextInserter {
public:
    FakePaster(Trace& trace, std::mutex& lock) : trace_(trace), lock_(lock) {}
    bool accessibility_trusted() override { return trusted; }
    bool secure_input_active() override { return secure; }
    void copy_text(const std::string& text) override { trace_.add("copy [" + text + "]"); }
    // Checks from another thread whether paste_lock is held, since try_lock on a std::mutex the
    // calling thread owns is undefined; a paste made without the job holding it is marked in the
    // trace.
    void paste(const std::string& text, bool keep) override {
        if (fail_paste) throw std::runtime_error("X display gone");
        bool locked_elsewhere = false;
        std::thread([&] {
            locked_elsewhere = !lock_.try_lock();
            if (!locked_elsewhere) lock_.unlock();
        }).join();
        trace_.add("paste [" + text + "]" + (keep ? " keep" : " restore") +
                   (locked_elsewhere ? "" : " WITHOUT THE LOCK"));
    }
    bool trusted = true, secure = false, fail_paste = false;

private:
    Trace& trace_;
    std::mutex& lock_;
};

class JobTest : public ::testing::Test {
protected:
    static fs::path make_root() {
        // Parameterised test names hold a "/": keep the folder one level deep so TearDown
        // removes all of it.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        // The process id and test name keep concurrent runs and cases apart; remove_all clears
        // what an earlier run left.
        const fs::path root = fs::temp_directory_path() / ("voxlet-job-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        fs::create_directories(root / "tmp");
        return root;
    }
    // A fixed time keeps the failed-recording names the same on every run.
    void SetUp() override { clock.t = 1'700'000'000.5; }
    void TearDown() override { fs::remove_all(root); }

    /// The recorder hands over a fresh temporary WAV file of the given loudness.
    fs::path record(std::int64_t loudness = 3000) {
        // Each call gets a new name, rec1.wav, rec2.wav and so on, so repeated runs in one test
        // never reuse a file.
        wav = root / "tmp" / ("rec" + std::to_string(++n) + ".wav");
        // The size 44 + 32000 is checked again in the failure tests to show the kept file holds
        // the recording's bytes.
        std::ofstream(wav) << std::string(44 + 32000, 'x');
        recorder.is_recording = true;
        recorder.result = {wav, loudness};
        return wav;
    }
    // Drains every event as its kind plus ": text", or " (none)" without a text payload, matching
    // the strings in BRANCHES.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        while (auto e = queue.try_take()) {
            const auto* text = std::get_if<std::string>(&e->payload);
            out.push_back(e->kind + (text ? ": " + *text : " (none)"));
        }
        return out;
    }
    // Sorted file names in the failed folder; empty when the folder does not exist.
    std::vector<fs::path> kept() {
        std::vector<fs::path> files;
        if (fs::is_directory(root / "failed"))
            for (const auto& entry : fs::directory_iterator(root / "failed")) files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path root = make_root(), wav;
    int n = 0;
    Trace trace;
    FakeShell shell{trace};
    FakeRecorder recorder;
    FakePipeline pipeline;
    std::mutex paste_lock;
    FakePaster paster{trace, paste_lock};
    FakeSettings settings;
    FakeClock clock;
    EventQueue queue;
    // Members are built in declaration order, so the job comes last, after everything it refers
    // to.
    RecognitionJob job{recorder, pipeline, paster, queue, paste_lock, shell, settings, clock, root / "failed"};
};

// One parameterised case: the pipeline's result, the paster's permissions, the settings flags, and
// the expected events and trace.
struct Branch {
    std::string name;
    ProcessResult result;
    bool trusted = true, secure = false;
    std::map<std::string, bool> flags = {};
    std::vector<std::string> events;
    std::vector<std::string> trace;
};

const std::string NO_ACCESS =
    "Нет права Accessibility у Murmel — вставить не могу. Текст в буфере: жми Cmd+V. Дай право: System Settings → "
    "Privacy → Универсальный доступ → Murmel";
const std::string WARNING = "Корректор недоступен — вставляю сырую расшифровку";

// Each case fixes the trace: a paste carries a trailing space when append_space is on, the
// clipboard is kept or restored, and the sound plays unless sounds is off. Without accessibility
// the text is only copied, with no space; in a secure field nothing is pasted or copied.
const std::vector<Branch> BRANCHES = {
    {"pastes with a space, keeps the clipboard, plays Glass",
     {"сырой", "Готовый текст", std::nullopt},
     true, false, {},
     {"done: Готовый текст"},
     {"paste [Готовый текст ] keep", "sound Glass"}},
    {"append_space and keep_in_clipboard off, sounds off",
     {"a", "b", std::nullopt},
     true, false, {{"append_space", false}, {"keep_in_clipboard", false}, {"sounds", false}},
     {"done: b"},
     {"paste [b] restore"}},
    {"correction warning then done with the raw text pasted",
     {"сырой", "сырой", WARNING},
     true, false, {},
     {"notify: " + WARNING, "done: сырой"},
     {"paste [сырой ] keep", "sound Glass"}},
    {"empty final text", {"", "", std::nullopt}, true, false, {}, {"error: Не расслышал — в записи нет внятной речи"}, {}},
    {"no accessibility: clipboard without space, notify then done",
     {"t", "текст", std::nullopt},
     false, false, {},
     {"notify: " + NO_ACCESS, "done: текст"},
     {"copy [текст]"}},
    {"secure field: notify and done, nothing pasted or copied",
     {"t", "пароль?", std::nullopt},
     true, true, {},
     {"notify: Защищённое поле (пароль) — вставка блокирована", "done: пароль?"},
     {}},
};

class JobBranches : public JobTest, public ::testing::WithParamInterface<Branch> {};

TEST_P(JobBranches, EventsPasteAndNoTemporaryFile) {
    const Branch& b = GetParam();
    pipeline.result = b.result;
    paster.trusted = b.trusted;
    paster.secure = b.secure;
    settings.flags = b.flags;
    const fs::path file = record();
    job.run();
    EXPECT_EQ(pipeline.calls, 1);
    EXPECT_EQ(events(), b.events);
    EXPECT_EQ(trace.take(), b.trace);
    // In every branch the temporary recording is gone and nothing was kept.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(kept().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, JobBranches, ::testing::ValuesIn(BRANCHES), [](const auto& info) {
    std::string name;
    // Test names allow only letters, digits and underscores, so every other character becomes '_'.
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST_F(JobTest, TooShortRecordingIsDoneWithNothing) {
    recorder.is_recording = true;  // stop() hands back no file
    job.run();
    EXPECT_EQ(events(), std::vector<std::string>{"done (none)"});
    EXPECT_EQ(pipeline.calls, 0);
}

TEST_F(JobTest, QuietRecordingIsDeletedWithoutCallingThePipeline) {
    // With a threshold of 100, a loudness of 99 counts as silence: error event, file deleted,
    // pipeline not called.
    settings.numbers["silence_rms"] = 100;
    const fs::path quiet = record(99);
    job.run();
    EXPECT_EQ(events(), std::vector<std::string>{
                            "error: В записи тишина — микрофон молчит. Проверь входное устройство в Настройках → Звук."});
    EXPECT_EQ(pipeline.calls, 0);
    EXPECT_FALSE(fs::exists(quiet));

    // Loudness equal to the threshold is not silence.
    pipeline.result = ProcessResult{"x", "x", std::nullopt};
    record(100);
    job.run();
    EXPECT_EQ(pipeline.calls, 1);
}

TEST_F(JobTest, FailureKeepsTheRecordingNamedByLocalTime) {
    ::setenv("TZ", "UTC-3", 1);  // three hours east of UTC
    ::tzset();
    clock.t = 1'700'000'000.9;  // 2023-11-14 22:13:20 UTC
    const fs::path file = record();
    job.run();
    EXPECT_EQ(events(), std::vector<std::string>{
                            "error: Распознавание не удалось: boom. Запись сохранена в failed/ — распознаю позже командой cli."});
    // 22:13:20 UTC plus three hours is 01:13:20 on the next day, so the name carries that day and
    // 011320; the .9 of a second is dropped.
    EXPECT_EQ(kept(), std::vector<fs::path>{"20231115-011320.wav"});
    EXPECT_EQ(fs::file_size(root / "failed" / "20231115-011320.wav"), 44u + 32000u);
    EXPECT_FALSE(fs::exists(file));
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(JobTest, TheRecordersFlacGoesToTheUploadAndAFailureKeepsTheWav) {
    record();
    // Set after record(), so the recorder hands this text over with the WAV.
    recorder.result.flac = "fLaC encoded samples";
    job.run();
    EXPECT_EQ(pipeline.flac, "fLaC encoded samples");
    ASSERT_EQ(kept().size(), 1u);
    // The kept file is the WAV, not the encoded upload.
    EXPECT_EQ(kept()[0].extension(), ".wav");
    EXPECT_EQ(fs::file_size(root / "failed" / kept()[0]), 44u + 32000u);
}

TEST_F(JobTest, FailuresInTheSameSecondKeepEveryRecording) {
    for (int i = 0; i < 3; ++i) {
        record();
        job.run();
    }
    const std::string base = failed_recording_name(clock.t, 1);
    // Strips the four characters ".wav".
    const std::string stem = base.substr(0, base.size() - 4);
    // The second and third failures in one second get -2 and -3; they sort before the plain name
    // because '-' comes before '.'.
    EXPECT_EQ(kept(), (std::vector<fs::path>{stem + "-2.wav", stem + "-3.wav", base}));  // sorted
    EXPECT_EQ(events().size(), 3u);
}

TEST_F(JobTest, FailedFolderImpossibleEndsTheMessageAfterThePeriod) {
    // A regular file where the folder belongs makes keeping impossible: the message ends after
    // "boom." and the recording is still removed.
    std::ofstream(root / "failed") << "a file where the folder should be";
    const fs::path file = record();
    job.run();
    EXPECT_EQ(events(), std::vector<std::string>{"error: Распознавание не удалось: boom."});
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(JobTest, PasteFailureAfterRecognitionStillKeepsTheRecording) {
    pipeline.result = ProcessResult{"a", "b", std::nullopt};
    // The paste throws after recognition succeeded; the job reports it as a failed recognition and
    // keeps the recording.
    paster.fail_paste = true;
    record();
    job.run();
    EXPECT_EQ(events(), std::vector<std::string>{
                            "error: Распознавание не удалось: X display gone. Запись сохранена в failed/ — распознаю "
                            "позже командой cli."});
    EXPECT_EQ(kept().size(), 1u);
}

TEST_F(JobTest, FailureOutsideWorkIsLoggedWithoutAnEvent) {
    recorder.is_recording = true;
    // stop() fails before there is any recording: the job writes the error to stderr and queues no
    // event.
    recorder.stop_error = "No space left on device";
    ::testing::internal::CaptureStderr();
    job.run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No space left on device"), std::string::npos);
    EXPECT_TRUE(events().empty());
}

TEST(ThreadJobLauncher, RunsTheJobOnAnotherThread) {
    FakeRecorder recorder;
    recorder.is_recording = true;
    FakePipeline pipeline;
    std::mutex lock;
    Trace trace;
    FakePaster paster(trace, lock);
    FakeShell shell(trace);
    FakeSettings settings;
    FakeClock clock;
    EventQueue queue;
    // The failed folder is never touched, because stop() hands back no file.
    RecognitionJob job(recorder, pipeline, paster, queue, lock, shell, settings, clock, "/nonexistent");
    ThreadJobLauncher launcher(job);
    launcher.start_job();
    // Not a timing check: the deadline only bounds a hang on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<Event> e;
    // start_job returns at once, so the test polls until the job's event arrives.
    while (!(e = queue.try_take()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, "done");
    // stop() ran on a thread other than the test's.
    EXPECT_NE(recorder.stop_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace murmel
