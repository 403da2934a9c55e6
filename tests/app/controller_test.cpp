// The dictation controller as scripted event sequences and clock steps: each case lists what the
// hotkey thread, the audio thread, jobs and the timers do, and the whole visible trace (status
// titles, indicator, sounds, notifications, last-dictation title, recorder starts, jobs).

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/controller_fakes.h"
#include "murmel/app/controller.h"

namespace murmel {
namespace {

using testing::FakeClock;
using testing::FakeRecorder;
using testing::FakeSettings;
using testing::FakeShell;
using testing::Trace;

/// Starting a job stops the recorder at once, as the job's first step does.
class FakeJobs final : public JobLauncher {
public:
    // Holds references only, so the trace and recorder must outlive it; the test body declares
    // them first.
    FakeJobs(Trace& trace, FakeRecorder& recorder) : trace_(trace), recorder_(recorder) {}
    void start_job() override {
        trace_.add("job");
        recorder_.stop();
    }

private:
    Trace& trace_;
    FakeRecorder& recorder_;
};

struct Step {
    double t;          ///< seconds after the script's start, when the step happens
    std::string what;  ///< an event kind, "tick", "done-none" or "mic-fails"
    // The event's payload; empty means none. Unused by tick and mic-fails.
    std::string arg{};
};

// One script: steps run in order, `trace` is the whole expected log, and `icon` is the
// controller's icon afterwards. `pill` decides whether the shell also serves as the indicator.
// `show_name` goes into the settings.
struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> trace;
    std::string icon;
    bool pill = false;
    bool show_name = true;
};

// Lets gtest print the case name instead of a byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Exactly 60 one-byte characters, the longest text shown without an ellipsis.
const std::string S60(60, 'a');
// n Cyrillic letters of two UTF-8 bytes each. cyr(61) is 122 bytes but 61 code points, so a cut at
// 60 must count code points, not bytes.
std::string cyr(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "я";
    return s;
}

// Expected lines for a recording start: the recorder opens, then the title changes, then the start
// sound plays.
const std::vector<std::string> START = {"rec start", "title 🔴 Voxlet", "sound Pop"};
// Expected lines for a stop: the title, then the sound, then the job, whose start also stops the
// recorder.
const std::vector<std::string> STOP = {"title ⏳ Voxlet", "sound Tink", "job"};

// Joins the expected pieces in order into one trace.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Worked timings from these cases. A second toggle 0.2 s after the first is dropped but one 0.3 s
// after is taken. A release 0.3 s after a press latches, while one 1.0 s after stops. The error
// flash clears on the first tick more than 4 s after the latest error, so ticks at 4 s and 7 s
// keep it. The counter shows whole seconds: a stop at 1 s and a tick at 8.5 s give 7. The watchdog
// fires at the 122 s tick, 121 whole seconds after the 1 s stop, and not at 121.9 s.
const std::vector<Case> CASES = {
    {"second toggle 0.2 s later is ignored", {{0, "toggle"}, {0.2, "toggle"}}, START, ICON_RECORDING},
    {"toggle 0.3 s later is taken", {{0, "toggle"}, {0.3, "toggle"}}, cat({START, STOP}), ICON_PROCESSING},
    {"toggle while recording stops and processes",
     {{0, "toggle"}, {5, "toggle"}},
     cat({START, STOP}),
     ICON_PROCESSING},
    {"hold: release after 1.0 s stops and processes",
     {{0, "press"}, {1.0, "release"}},
     cat({START, STOP}),
     ICON_PROCESSING},
    {"hold: tap of 0.3 s latches, next press stops, its release is ignored",
     {{0, "press"}, {0.3, "release"}, {3, "press"}, {4.5, "release"}},
     cat({START, STOP}),
     ICON_PROCESSING},
    {"hold: a second press while held does nothing",
     {{0, "press"}, {0.5, "press"}, {0.8, "release"}},
     cat({START, STOP}),
     ICON_PROCESSING},
    {"press stops a recording started by a toggle", {{0, "toggle"}, {2, "press"}}, cat({START, STOP}), ICON_PROCESSING},
    {"force_stop notifies and processes",
     {{0, "toggle"}, {600, "force_stop"}},
     cat({START, {"notify Лимит записи 10 мин — распознаю то, что есть"}, STOP}),
     ICON_PROCESSING},
    {"force_stop after the recording ended still processes; its job reports none",
     {{0, "force_stop"}, {1, "done-none"}},
     cat({{"notify Лимит записи 10 мин — распознаю то, что есть"}, STOP, {"title 🎙 Voxlet"}}),
     ICON_IDLE},
    {"done with 60 characters: no ellipsis",
     {{0, "done", S60}},
     {"title 🎙 Voxlet", "last Последняя: " + S60},
     ICON_IDLE},
    {"done with 61 characters counts code points and adds the ellipsis",
     {{0, "done", cyr(61)}},
     {"title 🎙 Voxlet", "last Последняя: " + cyr(60) + "…"},
     ICON_IDLE},
    {"done with none or empty text leaves the last title",
     {{0, "done-none"}, {1, "done", ""}},
     {"title 🎙 Voxlet", "title 🎙 Voxlet"},
     ICON_IDLE},
    {"error flashes until the first tick more than 4 s later",
     {{0, "error", "boom"}, {3, "tick"}, {4, "tick"}, {4.5, "tick"}, {6, "tick"}},
     {"title ❗ Voxlet", "sound Basso", "notify boom", "tick", "tick", "tick", "title 🎙 Voxlet", "tick"},
     ICON_IDLE},
    {"a second error keeps the flash 4 s from itself",
     {{0, "error", "a"}, {3, "error", "b"}, {5, "tick"}, {7, "tick"}, {7.5, "tick"}},
     {"title ❗ Voxlet", "sound Basso", "notify a", "title ❗ Voxlet", "sound Basso", "notify b", "tick", "tick",
      "tick", "title 🎙 Voxlet"},
     ICON_IDLE},
    {"indicator on: states and the seconds counter, title unchanged",
     {{0, "toggle"}, {1, "toggle"}, {8.5, "tick"}, {9, "done", "x"}, {10, "tick"}},
     {"rec start", "title 🔴 Voxlet", "pill 🔴", "sound Pop", "title ⏳ Voxlet", "pill ⏳", "sound Tink",
      "job", "tick", "pill ⏳ 7с", "title 🎙 Voxlet", "pill 🎙", "last Последняя: x", "tick"},
     ICON_IDLE,
     true},
    {"indicator off: no counter anywhere",
     {{0, "toggle"}, {1, "toggle"}, {8.5, "tick"}},
     cat({START, STOP, {"tick"}}),
     ICON_PROCESSING},
    {"show_name off: bare symbol", {{0, "toggle"}}, {"rec start", "title 🔴", "sound Pop"}, ICON_RECORDING, false, false},
    {"done of an earlier job during a new recording: idle, recording goes on, next toggle stops it",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "done", "first"}, {4, "toggle"}},
     cat({START, STOP, START, {"title 🎙 Voxlet", "last Последняя: first"}, STOP}),
     ICON_PROCESSING},
    {"two jobs in flight: first done ends the counter, second sets the last title later",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "toggle"}, {4, "done", "one"}, {5, "tick"},
      {6, "done", "two"}},
     {"rec start", "title 🔴 Voxlet", "pill 🔴", "sound Pop", "title ⏳ Voxlet", "pill ⏳", "sound Tink", "job",
      "rec start", "title 🔴 Voxlet", "pill 🔴", "sound Pop", "title ⏳ Voxlet", "pill ⏳", "sound Tink", "job",
      "title 🎙 Voxlet", "pill 🎙", "last Последняя: one", "tick", "title 🎙 Voxlet", "pill 🎙",
      "last Последняя: two"},
     ICON_IDLE,
     true},
    {"microphone failure on toggle: error in the same drain, idle after the flash",
     {{0, "mic-fails"}, {0, "toggle"}, {4.5, "tick"}},
     {"title ❗ Voxlet", "sound Basso", "notify Микрофон не открылся: Invalid device", "tick", "title 🎙 Voxlet"},
     ICON_IDLE},
    {"microphone failure on press: reported alike, release ignored, drain goes on",
     {{0, "mic-fails"}, {0, "press"}, {1.5, "release"}, {2, "notify", "later"}},
     {"title ❗ Voxlet", "sound Basso", "notify Микрофон не открылся: Invalid device", "notify later"},
     ICON_ERROR},
    {"watchdog at 121 whole seconds; the late success is still shown",
     {{0, "toggle"}, {1, "toggle"}, {121.9, "tick"}, {122, "tick"}, {126, "done", "late"}},
     cat({START, STOP,
          {"tick", "tick", "title ❗ Voxlet", "sound Basso", "notify Обработка застряла (>2 мин) — сброшено",
           "title 🎙 Voxlet", "last Последняя: late"}}),
     ICON_IDLE},
    {"notify passes the text on; unknown kinds are ignored",
     {{0, "notify", "hello"}, {1, "bogus"}},
     {"notify hello"},
     ICON_IDLE},
};

class ControllerScript : public ::testing::TestWithParam<Case> {};

// Every fake writes into the one Trace, so the order across recorder, titles, indicator, sounds,
// notifications and jobs is compared as a whole.
TEST_P(ControllerScript, Trace) {
    const Case& c = GetParam();
    Trace trace;
    FakeShell shell(trace);
    FakeRecorder recorder(&trace);
    FakeJobs jobs(trace, recorder);
    FakeClock clock;
    FakeSettings settings;
    settings.values = {{"show_name", c.show_name}};
    EventQueue events;
    // The shell serves as the status item and the sounds. It serves as the indicator only when the
    // case asks; with nullptr there is no indicator, and the expected traces have no pill lines.
    Controller controller(shell, shell, recorder, events, jobs, clock, settings, c.pill ? &shell : nullptr);
    // Step times are offsets from the fake clock's starting value.
    const double t0 = clock.t;

    for (const Step& step : c.steps) {
        // The clock is set rather than advanced, so each step sees exactly t0 plus its offset.
        clock.t = t0 + step.t;
        if (step.what == "mic-fails") {
            // Only arms the recorder to throw on its next start. The drain is skipped, so the step
            // leaves no trace of its own.
            recorder.fail_start = true;
            continue;
        }
        if (step.what == "tick") {
            trace.add("tick");  // shows which tick did what
            controller.tick();
        } else if (step.what == "done-none") {
            // A done without text. A done with an empty string instead takes the last branch,
            // because the condition below excludes "done".
            events.put("done");
        } else if (step.what == "toggle" || step.what == "press" || step.what == "release") {
            // Hotkey events carry the handling time as their stamp.
            events.put(step.what, clock.t);
        } else if (step.arg.empty() && step.what != "done") {
            // Other argument-less kinds, unknown ones included, go in bare.
            events.put(step.what);
        } else {
            events.put(step.what, step.arg);
        }
        controller.poll_events();  // the drain timer runs after every step
    }
    // take() also empties the trace.
    EXPECT_EQ(trace.take(), c.trace);
    EXPECT_EQ(controller.icon(), c.icon);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerScript, ::testing::ValuesIn(CASES),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(Controller, DebounceUsesHandlingTimeNotTheStamp) {
    Trace trace;
    FakeShell shell(trace);
    FakeRecorder recorder(&trace);
    FakeJobs jobs(trace, recorder);
    FakeClock clock;
    FakeSettings settings;
    EventQueue events;
    Controller controller(shell, shell, recorder, events, jobs, clock, settings);
    // Two toggles stamped 1 s apart but handled in the same drain: the second is ignored.
    events.put("toggle", clock.t - 1.0);
    // Both are queued before one drain, so both are handled at the same clock time.
    events.put("toggle", clock.t);
    controller.poll_events();
    EXPECT_EQ(trace.take(), START);
    // The ignored toggle did not stop the recording.
    EXPECT_TRUE(recorder.recording());
}

TEST(Controller, SoundsOffPlaysNothingAndLastTextIsKept) {
    Trace trace;
    FakeShell shell(trace);
    FakeRecorder recorder(&trace);
    FakeJobs jobs(trace, recorder);
    FakeClock clock;
    FakeSettings settings;
    // Replaces the whole table, so show_name keeps its default, and the expected titles carry the
    // name.
    settings.values = {{"sounds", false}};
    EventQueue events;
    Controller controller(shell, shell, recorder, events, jobs, clock, settings);
    // All four events run in one drain. The error notifies with no sound, the text sets the last
    // title, and the empty done only resets the title.
    events.put("toggle", clock.t);
    events.put("error", std::string("e"));
    events.put("done", std::string("текст"));
    events.put("done");
    controller.poll_events();
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"rec start", "title 🔴 Voxlet", "title ❗ Voxlet", "notify e",
                                                      "title 🎙 Voxlet", "last Последняя: текст", "title 🎙 Voxlet"}));
    // last_text keeps the delivered text after the later done without text.
    EXPECT_EQ(controller.last_text(), "текст");
}

}  // namespace
}  // namespace murmel
