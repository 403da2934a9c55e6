// The recognition job with a fake pipeline, a fake paster and a temporary data folder: one case
// per branch, checking the events, what reached the clipboard or the paste, the sound, and where
// the recording ended (deleted, or kept in failed/ under a name the message gives).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/core/controller_fakes.h"
#include "murmel/app/core/recognition_job.h"
#include "murmel/texts/texts.h"
#include "murmel/pipeline/recordings.h"
#include "murmel/recorder/wav.h"
#include "recorder/audio_fixtures.h"
#include "recorder/flac_decode.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::FakeSettings;
using testing::FakeShell;
using testing::Trace;

// Stands in for the recognizer: each call records the WAV path, the encoded upload and the
// application, runs `during`, then answers from `texts` if any are left, else from `result`, and
// throws when neither gives a result, which the job reports as a transient failure ending in
// "boom".
class FakePipeline final : public Recognizer {
public:
    ProcessResult process(const fs::path& wav, std::string encoded, const AppNames& app) override {
        // The job must have written the recording to disk before it asks for recognition; this
        // checks that on every call.
        EXPECT_TRUE(fs::exists(wav));
        {
            // The records are guarded because the ordering test runs two jobs at once on two
            // threads.
            std::lock_guard lock(mutex_);
            seen.push_back(wav);
            flacs.push_back(std::move(encoded));
            apps.push_back(app);
        }
        // Runs outside the mutex so the hook can call back into the job (abandon, keep_at_quit)
        // while the recognition is still in progress, as the watchdog and the quit would.
        if (during) during();
        // Copied first so a queued text below can replace it without changing `result` for later
        // calls.
        std::optional<ProcessResult> r = result;
        {
            std::lock_guard lock(mutex_);
            if (!texts.empty()) {
                // Raw and final text are the same and the third field is false, so a queued text
                // never triggers the correction warning.
                r = ProcessResult{texts.front(), texts.front(), false};
                texts.erase(texts.begin());
            }
        }
        // Counted after the hook and before any throw, so a failed call still counts; the ordering
        // test polls this to know the first recognition has finished.
        ++calls;
        // An empty result is how the tests make recognition fail: they call `result.reset()` or
        // leave it unset.
        if (!r) throw std::runtime_error("boom");
        return *r;
    }
    std::optional<ProcessResult> result;
    std::vector<std::string> texts;  ///< when set: one final text per call, in order
    std::function<void()> during;    ///< runs while the recognition is in progress
    std::atomic<int> calls = 0;
    std::vector<fs::path> seen;
    std::vector<std::string> flacs;  ///< what each call was handed for the upload
    std::vector<AppNames> apps;      ///< the application each call was for

private:
    std::mutex mutex_;
};

// Stands in for the paste side: every copy, paste and Enter is written to the shared trace, and
// the flags below choose which capability, secure state, focus and failure the job meets.
class FakePaster final : public TextInserter {
public:
    FakePaster(Trace& trace, std::mutex& lock) : trace_(trace), lock_(lock) {}
    PasteCapability capability() override {
        // With no blocker, an empty capability; otherwise the blocker is reported together with
        // the path left.
        if (blocker == PasteBlocker::none) return {};
        // When the clipboard also refuses, no path is left, which the tests expect to end with no
        // copy attempted at all.
        return {copy_fails ? PastePath::none : PastePath::clipboard_only, blocker};
    }
    bool secure_input_active() override { return secure; }
    // Each question takes the next window, so the first answer is the window at the stop and the
    // second the window at the paste.
    AppNames focused_app() override {
        if (windows.empty()) return {};
        AppNames app = windows.front();
        if (windows.size() > 1) windows.erase(windows.begin());  // the last one keeps the focus
        return app;
    }
    bool copy_text(const std::string& text) override {
        trace_.add("copy [" + text + "]" + (copy_fails ? " refused" : ""));
        return !copy_fails;
    }
    PasteOutcome paste(const std::string& text, bool keep, const std::optional<std::string>& chord) override {
        // The throw makes the job fall back to the clipboard; the expected message carries this
        // text after its prefix.
        if (fail_paste) throw std::runtime_error("X display gone");
        bool locked_elsewhere = false;
        // Checks from another thread whether the paste lock is held, since `try_lock` on a
        // `std::mutex` the calling thread already owns is undefined. No expected trace contains
        // "WITHOUT THE LOCK", so every paste in these tests must happen while the job holds the
        // shared lock.
        std::thread([&] {
            locked_elsewhere = !lock_.try_lock();
            if (!locked_elsewhere) lock_.unlock();
        }).join();
        trace_.add("paste [" + text + "]" + (keep ? " keep" : " restore") + (chord ? " with " + *chord : "") +
                   (locked_elsewhere ? "" : " WITHOUT THE LOCK"));
        // NotDelivered is expected to give the "not inserted" notice and no done sound.
        return delivered ? PasteOutcome::Delivered : PasteOutcome::NotDelivered;
    }
    void press_enter() override {
        // A failed paste also fails Enter, so a spoken submit with `fail_paste` set ends in the
        // Enter error.
        if (fail_paste || fail_enter) throw std::runtime_error("X display gone");
        trace_.add("enter");
    }
    PasteBlocker blocker = PasteBlocker::none;
    bool secure = false, fail_paste = false, delivered = true, copy_fails = false, fail_enter = false;
    /// The focused application at each question, in turn; the last one stays.
    std::vector<AppNames> windows;

private:
    Trace& trace_;
    std::mutex& lock_;
};

/// `count` windows of silence with one at `level` in the middle: trimming keeps 7 windows.
Capture capture_of(std::size_t count, std::int16_t level) {
    // The windows are built by the audio fixture; only the middle window carries the level, so
    // trimming leaves the loud window with its neighbours.
    const std::vector<char> audio = test::windows_with(count, 0, {count / 2}, level);
    Capture c;
    c.samples.append(audio.data(), audio.size());
    return c;
}
/// Loud speech: loudness 1000 over 20 windows.
Capture speech() { return capture_of(20, 4472); }
// A 44-byte canonical WAV header plus the seven windows trimming keeps; files kept in failed/ are
// checked against this size.
constexpr std::size_t KEPT_BYTES = 44 + 7 * TRIM_WINDOW;

// Labels for the service outcome in `events()` strings; "?" only for a value outside the four
// cases.
const char* service_name(ServiceOutcome outcome) {
    switch (outcome) {
        case ServiceOutcome::answered: return "answered";
        case ServiceOutcome::transient: return "transient";
        case ServiceOutcome::keys_rejected: return "keys rejected";
        case ServiceOutcome::bad_recording: return "bad recording";
    }
    return "?";
}

// Wires a real job to the fakes. `paste_lock` is shared by the job and the paster so the paster
// can see whether the job holds it, and every recording lands under `dir`.
class JobTest : public ::testing::Test {
protected:
    // A fixed wall time makes the names of kept recordings predictable; the tests derive them with
    // `failed_recording_name`.
    void SetUp() override { clock.set_wall(1'700'000'000.5); }

    /// Runs one job to its end on this thread.
    void run(const Capture& capture) {
        // Ids start at 1 in each test because `n` starts at 0; loops that run several jobs reset
        // `n`.
        auto ticket = std::make_shared<JobTicket>(++n);
        // Every run is admitted first; admission order is the order in which texts are pasted, as
        // the ordering test shows.
        job.admit(ticket->id());
        job.run(ticket, capture);
    }
    // Drains the queue into one line per event, so a whole sequence compares with one EXPECT_EQ.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        while (auto e = queue.try_take()) {
            if (const auto* n = std::get_if<ev::Notice>(&*e)) {
                out.push_back("notice: " + n->text);
            } else if (const auto* end = std::get_if<ev::JobEnded>(&*e)) {
                std::string line = "end " + std::to_string(end->job);
                if (const auto* done = std::get_if<job::Delivered>(&end->outcome)) line += " [" + done->text + "]";
                if (const auto* failed = std::get_if<job::PasteFailed>(&end->outcome))
                    line += " [" + failed->text + "] error: " + failed->message;
                if (const auto* failed = std::get_if<job::Failed>(&end->outcome)) line += " error: " + failed->message;
                // The service outcome, when present, closes the line in parentheses, e.g. "end 1
                // [b] (answered)".
                if (end->service) line += " (" + std::string(service_name(*end->service)) + ")";
                out.push_back(line);
            } else {
                // Any other event still shows up as "other", so an unexpected one fails the
                // comparison.
                out.push_back("other");
            }
        }
        return out;
    }
    // A missing folder gives an empty list; sorting keeps the comparison independent of directory
    // order.
    static std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> files;
        if (fs::is_directory(dir))
            for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    std::vector<std::string> kept() { return names(dir / "failed"); }
    std::vector<std::string> pending() { return names(dir / "pending"); }

    murmel::testing::TempDir dir;
    JobId n = 0;
    Trace trace;
    FakeShell shell{trace};
    FakePipeline pipeline;
    std::mutex paste_lock;
    FakePaster paster{trace, paste_lock};
    FakeSettings settings;
    FakeClock clock;
    EventQueue queue;
    // The job is given both folders and makes them itself; PendingFolderIsPrivate checks pending/
    // exists during recognition.
    RecognitionJob job{pipeline, paster, queue, paste_lock, shell, settings, clock,
                       RecordingFolders{dir / "pending", dir / "failed"}};
};

// One branch of the job: the recognizer's result, the paste conditions and settings, and the
// expected events and trace.
struct Branch {
    std::string name;
    ProcessResult result;
    PasteBlocker blocker = PasteBlocker::none;
    bool secure = false, fail_paste = false;
    // Settings overrides; the empty default keeps append_space, keep_in_clipboard and sounds at
    // whatever the job uses when absent, which the first row shows as the space, "keep" and the
    // done sound.
    Map flags = {};
    std::vector<std::string> events;
    std::vector<std::string> trace;
    bool delivered = true;  ///< whether the target reads the pasted text
    bool copy_fails = false;  ///< the clipboard refuses the text
};

// Expected notice when the result's third field is true; the raw text is then pasted as it is.
const std::string WARNING = "Корректор недоступен — вставляю сырую расшифровку";

// In a paste line the text is shown with any appended space, then "keep" or "restore" for the
// clipboard; an empty trace means nothing was pasted, copied or played.
const std::vector<Branch> BRANCHES = {
    {"pastes with a space, keeps the clipboard, plays the done sound",
     {"сырой", "Готовый текст", false}, PasteBlocker::none, false, false, {},
     {"end 1 [Готовый текст] (answered)"},
     {"paste [Готовый текст ] keep", "sound done"}},
    {"append_space and keep_in_clipboard off, sounds off",
     {"a", "b", false}, PasteBlocker::none, false, false, {{"append_space", false}, {"keep_in_clipboard", false}, {"sounds", false}},
     {"end 1 [b] (answered)"},
     {"paste [b] restore"}},
    {"correction warning then the raw text pasted",
     {"сырой", "сырой", true}, PasteBlocker::none, false, false, {},
     {"notice: " + WARNING, "end 1 [сырой] (answered)"},
     {"paste [сырой ] keep", "sound done"}},
    {"empty final text", {"", "", false}, PasteBlocker::none, false, false, {},
     {"end 1 error: Не расслышал — в записи нет внятной речи (answered)"}, {}},
    {"no XTest: clipboard without space",
     {"t", "текст", false}, PasteBlocker::no_xtest, false, false, {},
     {"notice: Вставить не могу: нет связи с X-сервером или на нём нет расширения XTest. Текст в буфере: жми "
      "Ctrl+V.", "end 1 [текст] (answered)"},
     {"copy [текст]"}},
    {"no permission to post keys: the clipboard and where to grant it",
     {"t", "текст", false}, PasteBlocker::no_permission, false, false, {},
     {"notice: Нет права Accessibility у Voxlet — вставить не могу. Текст в буфере: жми Cmd+V. Дай право: "
      "System Settings → Privacy → Универсальный доступ → Voxlet", "end 1 [текст] (answered)"},
     {"copy [текст]"}},
    {"secure field: nothing pasted or copied, the menu has the text",
     {"t", "пароль?", false}, PasteBlocker::none, true, false, {},
     {"notice: " + std::string(texts::SECURE_FIELD), "end 1 [пароль?] (answered)"},
     {}},
    {"paste keystroke fails: the text on the clipboard and in the menu, an error, no retry",
     {"a", "b", false}, PasteBlocker::none, false, true, {},
     {"end 1 [b] error: Вставка не удалась: X display gone. Текст в буфере обмена. (answered)"},
     {"copy [b]"}},
    {"wayland without keystroke: the clipboard and how to paste",
     {"t", "текст", false}, PasteBlocker::no_virtual_keyboard, false, false, {},
     {"notice: Вставить не могу: композитор не даёт виртуальной клавиатуры, а /dev/uinput закрыт для записи "
      "(добавь себя в группу input). Текст в буфере: жми Ctrl+V.", "end 1 [текст] (answered)"},
     {"copy [текст]"}, true, false},
    {"wayland without keystroke nor clipboard: history and the menu, no copy tried",
     {"t", "текст", false}, PasteBlocker::no_virtual_keyboard, false, false, {},
     {"notice: Вставить не могу: композитор не даёт виртуальной клавиатуры, а /dev/uinput закрыт для записи "
      "(добавь себя в группу input). Буфер обмена недоступен — текст в истории и в меню (пункт «Последняя»).",
      "end 1 [текст] (answered)"},
     {}, true, true},
    {"paste fails and the clipboard refuses: the error says where the text is",
     {"a", "b", false}, PasteBlocker::none, false, true, {},
     {"end 1 [b] error: Вставка не удалась: X display gone. Буфер обмена недоступен — текст в истории и в меню "
      "(пункт «Последняя»). (answered)"},
     {"copy [b] refused"}, true, true},
    {"target never read the text: a notice, the text on the clipboard, no success sound",
     {"t", "текст", false}, PasteBlocker::none, false, false, {},
     {"notice: Не вставлено — текст в буфере обмена, вставь вручную", "end 1 [текст] (answered)"},
     {"paste [текст ] keep"}, false},
    {"spoken cancel: nothing pasted, a quiet end",
     {"Отмена.", "[команда: отмена]", false, SpokenCommand::cancel}, PasteBlocker::none, false, false, {},
     {"end 1 (answered)"}, {}},
    {"spoken line break: pasted without the space",
     {"Новая строка.", "[команда: новая строка]", false, SpokenCommand::newline}, PasteBlocker::none, false,
     false, {}, {"end 1 (answered)"}, {"paste [\n] keep", "sound done"}},
    {"spoken submit: Enter pressed",
     {"Отправь.", "[команда: отправить]", false, SpokenCommand::submit}, PasteBlocker::none, false, false, {},
     {"end 1 (answered)"}, {"enter", "sound done"}},
    {"spoken submit whose key cannot be posted: an error",
     {"Отправь.", "[команда: отправить]", false, SpokenCommand::submit}, PasteBlocker::none, false, true, {},
     {"end 1 error: Не удалось нажать Enter: X display gone (answered)"}, {}},
    {"spoken submit in a secure field: no key",
     {"Отправь.", "[команда: отправить]", false, SpokenCommand::submit}, PasteBlocker::none, true, false, {},
     {"notice: " + std::string(texts::SECURE_FIELD), "end 1 (answered)"}, {}},
};

// Combines the fixture with a Branch parameter, so each row gets fresh fakes and a fresh folder.
class JobBranches : public JobTest, public ::testing::WithParamInterface<Branch> {};

// Whatever the branch, the recognition answered, so the recording is gone from pending/ and
// nothing is kept in failed/.
TEST_P(JobBranches, EventsPasteAndTheRecordingDeleted) {
    const Branch& b = GetParam();
    pipeline.result = b.result;
    paster.blocker = b.blocker;
    paster.secure = b.secure;
    paster.delivered = b.delivered;
    paster.fail_paste = b.fail_paste;
    paster.copy_fails = b.copy_fails;
    settings.values = b.flags;
    run(speech());
    EXPECT_EQ(pipeline.calls, 1);
    ASSERT_EQ(pipeline.seen.size(), 1u);
    EXPECT_EQ(pipeline.seen[0].parent_path(), dir / "pending");
    EXPECT_EQ(events(), b.events);
    EXPECT_EQ(trace.take(), b.trace);
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(kept().empty());
}

// Test names allow only letters, digits and underscores, so every other character of the
// description becomes '_'; the cast keeps `isalnum` defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, JobBranches, ::testing::ValuesIn(BRANCHES), [](const auto& info) {
    std::string name;
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Checked while recognition runs, the only time the file exists: the folder is 0700 and the
// recording 0600.
TEST_F(JobTest, PendingFolderIsPrivate) {
    pipeline.during = [&] {
        // Masking with `perms::all` drops the special bits before comparing.
        EXPECT_EQ(fs::status(dir / "pending").permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(pipeline.seen.back()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    };
    pipeline.result = ProcessResult{"x", "x", false};
    run(speech());
    EXPECT_EQ(pipeline.calls, 1);
}

// The profile "*term*" matches xterm and turns on Enter and turns off the trailing space; "gedit"
// picks its own paste keys.
TEST_F(JobTest, TheWindowAtTheStopChoosesTheRecognitionAndTheWindowAtThePasteThePaste) {
    struct Case {
        const char* name;
        std::vector<AppNames> windows;  ///< at the stop, then at the paste
        ProcessResult result;
        std::vector<std::string> events;
        std::vector<std::string> trace;
        bool delivered = true, fail_enter = false;
    };
    const ProcessResult text{"т", "текст", false};
    const ProcessResult newline{"Новая строка.", "[команда: новая строка]", false, SpokenCommand::newline};
    const std::string enter_failed = "notice: " + std::string(texts::ENTER_FAILED_PREFIX) + "X display gone";
    const Case cases[] = {
        {"a terminal: no space, then Enter", {{"xterm", "XTerm"}, {"xterm", "XTerm"}}, text,
         {"end 1 [текст] (answered)"}, {"paste [текст] keep", "enter", "sound done"}},
        {"focus moved to the editor: its keys, the space, no Enter", {{"xterm", "XTerm"}, {"gedit"}}, text,
         {"end 1 [текст] (answered)"}, {"paste [текст ] keep with ctrl+shift+v", "sound done"}},
        {"focus moved to the terminal: Enter after all", {{"gedit"}, {"xterm", "XTerm"}}, text,
         {"end 1 [текст] (answered)"}, {"paste [текст] keep", "enter", "sound done"}},
        {"no window known: the global settings", {}, text, {"end 1 [текст] (answered)"},
         {"paste [текст ] keep", "sound done"}},
        {"not read by the terminal: no Enter", {{"xterm"}}, text,
         {"notice: " + std::string(texts::NOT_DELIVERED), "end 1 [текст] (answered)"}, {"paste [текст] keep"},
         false},
        {"Enter cannot be posted: a notice, the text is in", {{"xterm"}}, text,
         {enter_failed, "end 1 [текст] (answered)"}, {"paste [текст] keep"}, true, true},
        {"a spoken line break in the terminal: no Enter", {{"xterm"}}, newline, {"end 1 (answered)"},
         {"paste [\n] keep", "sound done"}},
    };
    settings.values = {{"profiles", List{Map{{"match", "*term*"}, {"submit", true}, {"trailing_space", false}},
                                         Map{{"match", "gedit"}, {"paste_keys", "ctrl+shift+v"}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline.result = c.result;
        // Cleared per case so the single recorded application is this case's; `n` is reset so each
        // case is job 1.
        pipeline.apps.clear();
        paster.windows = c.windows;
        paster.delivered = c.delivered;
        paster.fail_enter = c.fail_enter;
        n = 0;
        run(speech());
        ASSERT_EQ(pipeline.apps.size(), 1u);
        // Recognition is told the window at the stop; with no windows known it gets an empty
        // AppNames.
        EXPECT_EQ(pipeline.apps[0], c.windows.empty() ? AppNames{} : c.windows.front());
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(trace.take(), c.trace);
    }
}

TEST_F(JobTest, TooShortOrSilentOrQuietRecordingsAreNeverSentNorWritten) {
    // Loudness here is the root mean square over the kept samples: one window at 400 among 20
    // gives 400/√20 ≈ 89, among 16 gives 400/4 = 100.
    settings.values = {{"silence_rms", 100}};
    run(Capture{});               // nothing captured
    run(capture_of(20, 100));     // no window loud enough to survive trimming
    run(capture_of(20, 400));     // loudness 89: below silence_rms
    // The two empty cases end with no message at all; only the quiet one names the silence.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "end 1", "end 2",
                            "end 3 error: " + std::string(texts::SILENCE)}));
    // None of the three reached the recognizer or left a file in pending/.
    EXPECT_EQ(pipeline.calls, 0);
    EXPECT_TRUE(pending().empty());

    // Loudness equal to the threshold is not silence.
    pipeline.result = ProcessResult{"x", "x", false};
    run(capture_of(16, 400));  // loudness 100
    // Equal to silence_rms passes, so the comparison is strictly "below".
    EXPECT_EQ(pipeline.calls, 1);
}

TEST_F(JobTest, FailureKeepsTheRecordingNamedByLocalTimeAndTheMessageNamesIt) {
    // In a POSIX TZ string the sign is inverted, so "UTC-3" is UTC plus three hours; `tzset` makes
    // the C library reread it.
    murmel::testing::ScopedEnv tz("TZ", "UTC-3");  // three hours east of UTC
    ::tzset();
    clock.set_wall(1'700'000'000.9);  // 2023-11-14 22:13:20 UTC
    // No result is set, so recognition throws. 22:13:20 UTC plus three hours is 01:13:20 on the
    // 15th, giving 20231115-011320; the .9 fraction is dropped, not rounded up.
    run(speech());
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(events(), std::vector<std::string>{
                            "end 1 error: Распознавание не удалось: boom. Запись сохранена: "
                            "failed/20231115-011320.wav — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry). (transient)"});
    EXPECT_EQ(kept(), std::vector<std::string>{"20231115-011320.wav"});
    // The kept file holds only the trimmed audio, not the whole capture.
    EXPECT_EQ(fs::file_size(dir / "failed" / "20231115-011320.wav"), KEPT_BYTES);
    EXPECT_TRUE(pending().empty());
}

// Both runs fail (no result), so both recordings are kept; the first uploads nothing encoded, the
// second a FLAC at 16 kHz.
TEST_F(JobTest, FlacUploadHoldsTheKeptWavsSamplesAndWavUploadGetsNone) {
    run(speech());  // upload_format absent: WAV
    settings.values = {{"upload_format", "flac"}};
    run(speech());
    ASSERT_EQ(pipeline.flacs.size(), 2u);
    EXPECT_TRUE(pipeline.flacs[0].empty());
    const test::DecodedFlac d = test::decode_flac(pipeline.flacs[1]);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, 16000u);
    // Failed recognitions keep the recordings as WAV (the same speech twice), holding exactly
    // the uploaded samples.
    const std::vector<std::string> files = kept();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& name : files) {
        EXPECT_TRUE(name.ends_with(".wav")) << name;
        // The kept WAV and the uploaded FLAC hold the same samples, so a retry from the WAV sends
        // what was sent before.
        EXPECT_EQ(d.samples, read_wav(dir / "failed" / name).data) << name;
    }
}

TEST_F(JobTest, FailuresInTheSameSecondKeepEveryRecording) {
    for (int i = 0; i < 3; ++i) run(speech());
    // The name the first recording of that second gets; later ones in the same second get "-2",
    // "-3" before the extension.
    const std::string base = failed_recording_name(clock.wall_seconds(), 1);
    const std::string stem = base.substr(0, base.size() - 4);
    // Sorted, "-2" comes before the plain name because '-' sorts before '.'.
    EXPECT_EQ(kept(), (std::vector<std::string>{stem + "-2.wav", stem + "-3.wav", base}));  // sorted
    EXPECT_EQ(events().size(), 3u);
}

TEST_F(JobTest, FailedFolderUnusableLeavesTheRecordingInPendingAndSaysWhere) {
    // A plain file where failed/ should be makes the folder unusable.
    murmel::testing::write_file(dir / "failed", "a file where the folder should be");
    run(speech());
    ASSERT_EQ(pending().size(), 1u);
    const std::string left = pending()[0];
    const std::vector<std::string> got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with("end 1 error: Распознавание не удалось: boom. Запись не удалось сохранить в failed/ ("))
        << got[0];
    // The message gives the full path of the file left in pending/, since it could not be moved.
    EXPECT_TRUE(got[0].ends_with(") — она осталась в " + (dir / "pending" / left).string() + ". (transient)")) << got[0];
}

TEST_F(JobTest, PendingFolderUnusableWritesStraightIntoFailed) {
    // A file in place of pending/ makes the job write the recording straight into failed/.
    murmel::testing::write_file(dir / "pending", "a file where the folder should be");
    // Recognised: the copy in failed/ goes too.
    pipeline.result = ProcessResult{"a", "b", false};
    run(speech());
    ASSERT_EQ(pipeline.seen.size(), 1u);
    EXPECT_EQ(pipeline.seen[0].parent_path(), dir / "failed");
    EXPECT_EQ(events(), std::vector<std::string>{"end 1 [b] (answered)"});
    // Recognised, so the copy written into failed/ is removed too.
    EXPECT_TRUE(kept().empty());

    // Not recognised: it is kept already, under its time name.
    pipeline.result.reset();
    run(speech());
    const std::string name = failed_recording_name(clock.wall_seconds(), 1);
    EXPECT_EQ(kept(), std::vector<std::string>{name});
    EXPECT_EQ(events(), std::vector<std::string>{"end 2 error: Распознавание не удалось: boom. Запись сохранена: failed/" +
                                                 name + " — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry). (transient)"});
}

// With neither folder usable nothing is recorded, so nothing is sent: the recognizer is never
// called.
TEST_F(JobTest, NeitherFolderUsableSaysTheRecordingIsLostAndWhy) {
    murmel::testing::write_file(dir / "pending", "file");
    murmel::testing::write_file(dir / "failed", "file");
    run(speech());
    const std::vector<std::string> got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with("end 1 error: Запись не удалось сохранить: ")) << got[0];
    // The message names the failed/ path as part of why the recording was lost.
    EXPECT_NE(got[0].find((dir / "failed").string()), std::string::npos) << got[0];
    EXPECT_EQ(pipeline.calls, 0);
}

// A job given up during recognition: its recording is kept at once, a late text is only copied and
// announced, and the kept file stays claimed until the last ticket reference goes.
TEST_F(JobTest, GivenUpDuringRecognitionTheRecordingIsKeptAndALateTextIsNeverPasted) {
    auto ticket = std::make_shared<JobTicket>(1);
    job.admit(1);
    std::string addition;
    // The watchdog fires on the main thread while the service still works on it.
    pipeline.during = [&] { addition = job.abandon(*ticket); };
    pipeline.result = ProcessResult{"поздно", "Поздно.", false};
    const std::string name = failed_recording_name(clock.wall_seconds(), 1);
    job.run(ticket, speech());
    EXPECT_EQ(addition, " Запись сохранена: failed/" + name + " — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry).");
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "notice: Текст распознан после сброса — он в буфере обмена, не вставлен.",
                            "end 1 [Поздно.] (answered)"}));
    EXPECT_EQ(trace.take(), std::vector<std::string>{"copy [Поздно.]"});
    // The late text reached the history, so the file kept by the give-up is removed.
    EXPECT_TRUE(kept().empty());  // recognised and in the history: not kept twice

    // Given up and then failing: the message names the file the watchdog kept.
    auto second = std::make_shared<JobTicket>(2);
    job.admit(2);
    bool claimable_while_running = true;
    pipeline.during = [&] {
        job.abandon(*second);
        // Kept in failed/ while the job still works on it: nothing else may recognise it now.
        claimable_while_running = RecordingClaim::take(dir / "failed" / name).has_value();
    };
    pipeline.result.reset();
    job.run(second, speech());
    EXPECT_FALSE(claimable_while_running);
    EXPECT_EQ(kept(), std::vector<std::string>{name});
    EXPECT_FALSE(RecordingClaim::take(dir / "failed" / name));  // the ticket still holds it
    // Dropping the last shared reference to the ticket releases the claim, after which the retry
    // queue can take the file.
    second.reset();  // the job and the controller let go of it: the retry queue's turn
    EXPECT_TRUE(RecordingClaim::take(dir / "failed" / name));
    EXPECT_EQ(events(), std::vector<std::string>{"end 2 error: Распознавание не удалось: boom. Запись сохранена: failed/" +
                                                 name + " — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry). (transient)"});
}

// The texts are handed out in call order, so job 2, recognised first, gets "two" and job 1 gets
// "one"; the expected trace pastes "one" first, in admission order.
TEST_F(JobTest, TextsArePastedInTheOrderTheRecordingsWereStopped) {
    pipeline.texts = {"two", "one"};
    auto first = std::make_shared<JobTicket>(1), second = std::make_shared<JobTicket>(2);
    job.admit(1);
    job.admit(2);
    // The second job is recognised first; it would paste at once if it did not wait its turn.
    std::thread late([&] { job.run(second, speech()); });
    while (pipeline.calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    job.run(first, speech());
    late.join();
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"paste [one ] keep", "sound done", "paste [two ] keep",
                                                      "sound done"}));
}

// Job 1 is admitted and given up but never run; job 2 must still paste instead of waiting for it
// forever.
TEST_F(JobTest, AGivenUpJobNoLongerHoldsUpTheNextOne) {
    pipeline.result = ProcessResult{"x", "x", false};
    job.admit(1);
    job.admit(2);
    // A ticket that is not shared is enough for `abandon`, which takes it by reference.
    JobTicket first(1);
    job.abandon(first);  // never run: its thread hangs somewhere
    job.run(std::make_shared<JobTicket>(2), speech());
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"paste [x ] keep", "sound done"}));
}

// An empty capture is not kept and gives no line; a real one goes into failed/ trimmed, at
// KEPT_BYTES.
TEST_F(JobTest, KeepingALiveRecordingAtQuitWritesItIntoFailed) {
    EXPECT_EQ(job.keep_capture(Capture{}), "");
    const std::string notice = job.keep_capture(speech());
    const std::string name = failed_recording_name(clock.wall_seconds(), 1);
    EXPECT_EQ(notice, "Запись сохранена при выходе: failed/" + name + " — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry).");
    EXPECT_EQ(kept(), std::vector<std::string>{name});
    EXPECT_EQ(fs::file_size(dir / "failed" / name), KEPT_BYTES);
}

TEST_F(JobTest, StillRunningWhenQuittingEndsItsRecordingIsKeptAndNamedNotLeftInPending) {
    JobTicket not_saved_yet(7);
    // A ticket whose job never saved a recording has nothing to keep, so the line is empty.
    EXPECT_EQ(job.keep_at_quit(not_saved_yet), "");

    auto ticket = std::make_shared<JobTicket>(1);
    job.admit(1);
    std::string line;
    const std::string name = failed_recording_name(clock.wall_seconds(), 1);
    bool claimable_while_running = true;
    // The quit's time runs out on the main thread while the service still works on it.
    pipeline.during = [&] {
        line = job.keep_at_quit(*ticket);
        // Kept at quit while the job is still running: the file sits in failed/ but stays claimed,
        // so the retry queue cannot take it yet.
        claimable_while_running = RecordingClaim::take(dir / "failed" / name).has_value();
    };
    job.run(ticket, speech());  // and then fails
    EXPECT_EQ(line, "Запись сохранена при выходе: failed/" + name + " — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry).");
    EXPECT_EQ(kept(), std::vector<std::string>{name});
    // When the job then fails, the recording is not left behind in pending/ as well.
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(claimable_while_running) << "the retry queue would take it while the job still runs";

    // failed/ unusable: the line says where the recording stayed.
    auto second = std::make_shared<JobTicket>(2);
    job.admit(2);
    // Replaced by a plain file so the move into failed/ fails during the quit.
    fs::remove_all(dir / "failed");
    std::ofstream(dir / "failed") << "a file where the folder should be";
    pipeline.during = [&] { line = job.keep_at_quit(*second); };
    job.run(second, speech());
    EXPECT_TRUE(line.starts_with("Запись не удалось сохранить в failed/ (")) << line;
    ASSERT_EQ(pending().size(), 1u);
    // The line ends with the full path of the recording left in pending/.
    EXPECT_TRUE(line.ends_with("— она осталась в " + (dir / "pending" / pending()[0]).string() + ".")) << line;
}

TEST_F(JobTest, StartJobRunsOnAnotherThreadAndEndsWithOneEvent) {
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    pipeline.during = [&] { worker = std::this_thread::get_id(); };
    // `start_job` returns at once; the job runs on its own thread and reports through the queue.
    job.start_job(std::make_shared<JobTicket>(9), speech());
    // Not a timing check: the deadline only bounds a hang on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<Event> e;
    while (!(e = queue.try_take()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(e);
    // The only event is the end of job 9, from a thread other than the caller's.
    EXPECT_EQ(std::get<ev::JobEnded>(*e).job, 9u);
    EXPECT_NE(worker, caller);
}

}  // namespace
}  // namespace murmel
