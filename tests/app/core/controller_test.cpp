// The dictation controller as scripted event sequences and clock steps: each case lists what the
// hotkey thread, the audio thread, jobs, the menu and the timers do, and the whole visible trace
// (status titles, indicator, sounds, notifications, last-dictation title, recorder starts, jobs,
// the end of the process).

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "app/core/controller_fakes.h"
#include "murmel/app/core/controller.h"

namespace murmel {
namespace {

using testing::FakeClock;
using testing::FakeRecorder;
using testing::FakeSettings;
using testing::FakeShell;
using testing::Trace;

// start_job logs the ticket id and keeps the capture size. The three keep paths return texts that
// the controller passes into its notices, so a trace line such as "notify kept failed/1.wav" shows
// which path ran.
class FakeJobs final : public JobLauncher {
public:
    explicit FakeJobs(Trace& trace) : trace_(trace) {}
    void start_job(std::shared_ptr<JobTicket> ticket, Capture capture) override {
        trace_.add("job " + std::to_string(ticket->id()));
        // Only the byte count of each capture is kept, in call order, for the ordering test below.
        captured.push_back(capture.samples.size());
    }
    // Logs nothing. Its return value appears only in the notice after a quit or a lost input
    // during quit while recording.
    std::string keep_capture(const Capture& capture) override {
        return "kept " + std::to_string(capture.samples.size()) + " bytes";
    }
    // The return value is a suffix: the expected watchdog notice is STUCK followed by " kept".
    std::string abandon(JobTicket& ticket) override {
        trace_.add("abandon " + std::to_string(ticket.id()));
        return " kept";
    }
    // One line per kept job; with two jobs, the expected notice joins their lines with a newline.
    std::string keep_at_quit(JobTicket& ticket) override {
        trace_.add("keep " + std::to_string(ticket.id()));
        return "kept failed/" + std::to_string(ticket.id()) + ".wav";
    }
    std::vector<std::size_t> captured;

private:
    Trace& trace_;
};

struct Step {
    double t;          ///< seconds after the script's start, when the step happens
    std::string what;  ///< an event, "tick", "cancel", "mic-fails", "wall" (the system clock is set
                       ///< `arg` seconds ahead or back); a leading "+" skips the drain after it
    std::string arg{};
};

// `state` is the controller's state after the last step. `pill` also passes the shell as the
// indicator, and `show_name` goes into the settings.
struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> trace;
    IndicatorState state;
    bool pill = false;
    bool show_name = true;
};

// Lets gtest print the case name instead of a byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string S60(60, 'a');
// n two-byte Cyrillic letters; 61 of them make 122 bytes but 61 code points.
std::string cyr(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "я";
    return s;
}

// Notice texts compared verbatim in the traces. STUCK appears with abandon's suffix appended.
const std::string STUCK = "Обработка застряла (>2 мин) — сброшено.";
const std::string MIC_LOST = "Микрофон пропал — запись остановлена; сказанное до этого распознаётся";
const std::string MIC_SILENT = "Микрофон молчит: проверь, что выбран и не выключен";
const std::vector<std::string> START = {"rec start", "title recording", "sound start"};
// The job gets the samples first; the title and the sound follow.
std::vector<std::string> stop(int job) { return {"job " + std::to_string(job), "title processing", "sound stop"}; }
// Ticket ids start at 1 in each fresh controller, so STOP is the first job's stop.
const std::vector<std::string> STOP = stop(1);

// Joins the expected pieces in order into one trace.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Worked timings from these cases. The counter shows whole seconds since the oldest job still
// running: jobs start at 1 s and 3 s and job 1 ends at 4 s, so the 5 s tick shows 2s. A job is
// abandoned on the first tick once 121 whole seconds have passed since its stop, at 122 s but not
// at 121.9 s for a stop at 1 s. A quit or restart keeps the still-running jobs on the first tick 3
// s later: a restart at 2 s keeps them at 5 s, not at 4.9 s.
const std::vector<Case> CASES = {
    {"second toggle 0.2 s later is ignored", {{0, "toggle"}, {0.2, "toggle"}}, START, IndicatorState::recording},
    {"toggle 0.3 s later is taken", {{0, "toggle"}, {0.3, "toggle"}}, cat({START, STOP}), IndicatorState::processing},
    {"toggle while recording stops and processes",
     {{0, "toggle"}, {5, "toggle"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"hold: release after 1.0 s stops and processes",
     {{0, "press"}, {1.0, "release"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"hold: tap of 0.3 s latches, next press stops, its release is ignored",
     {{0, "press"}, {0.3, "release"}, {3, "press"}, {4.5, "release"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"hold: a second press while held does nothing",
     {{0, "press"}, {0.5, "press"}, {0.8, "release"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"hold: a press handled in the same drain as the release starts a new recording",
     {{0, "press"}, {1.0, "+release"}, {1.0, "press"}},
     cat({START, STOP, START}),
     IndicatorState::recording},
    {"press stops a recording started by a toggle", {{0, "toggle"}, {2, "press"}}, cat({START, STOP}), IndicatorState::processing},
    {"length limit notifies and processes",
     {{0, "toggle"}, {600, "limit"}},
     cat({START, {"notify Лимит записи 10 мин — распознаю то, что есть"}, STOP}),
     IndicatorState::processing},
    {"length limit queued before the user's stop starts no second job",
     {{0, "toggle"}, {5, "+toggle"}, {5, "limit"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"a lost input ends the recording at once, like a stop: notice, its job, the title back; the next toggle records anew",
     {{0, "toggle"}, {3, "lost"}, {3.5, "toggle"}},
     cat({START, {"notify " + MIC_LOST}, STOP, START}),
     IndicatorState::recording},
    {"hold: a lost input ends the held recording; the release finds nothing to stop",
     {{0, "press"}, {1, "lost"}, {2, "release"}},
     cat({START, {"notify " + MIC_LOST}, STOP}),
     IndicatorState::processing},
    {"a lost input queued after the user's stop says nothing and starts no second job",
     {{0, "toggle"}, {2, "+toggle"}, {2, "lost"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"a lost input during quit: the recording is kept once, nothing more",
     {{0, "toggle"}, {2, "+quit"}, {2, "lost"}},
     cat({START, {"title idle", "notify kept 32000 bytes", "exit"}}),
     IndicatorState::idle},
    {"a silent input is told once and shown; the recording goes on, the next one starts plain",
     {{0, "toggle"}, {1.5, "silent"}, {2, "silent"}, {3, "toggle"}, {4, "toggle"}},
     {"rec start", "title recording", "pill recording", "sound start", "title recording-silent",
      "pill recording-silent", "notify " + MIC_SILENT, "job 1", "title processing", "pill processing",
      "sound stop", "rec start", "title recording", "pill recording", "sound start"},
     IndicatorState::recording,
     true},
    {"silence heard after the stop is not told",
     {{0, "toggle"}, {1, "+toggle"}, {1, "silent"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"job text of 60 characters: no ellipsis",
     {{0, "end 1", S60}},
     {"last Последняя: " + S60, "title idle"},
     IndicatorState::idle},
    {"job text of 61 characters counts code points and adds the ellipsis",
     {{0, "end 1", cyr(61)}},
     {"last Последняя: " + cyr(60) + "…", "title idle"},
     IndicatorState::idle},
    {"job ending with none or empty text leaves the last title",
     {{0, "end 1"}, {1, "end-blank 2"}},
     {"title idle"},
     IndicatorState::idle},
    {"error flashes until the first tick more than 4 s later",
     {{0, "error", "boom"}, {3, "tick"}, {4, "tick"}, {4.5, "tick"}, {6, "tick"}},
     {"title error", "sound error", "notify boom", "tick", "tick", "tick", "title idle", "tick"},
     IndicatorState::idle},
    {"a second error keeps the flash 4 s from itself",
     {{0, "error", "a"}, {3, "error", "b"}, {5, "tick"}, {7, "tick"}, {7.5, "tick"}},
     {"title error", "sound error", "notify a", "sound error", "notify b", "tick", "tick", "tick",
      "title idle"},
     IndicatorState::idle},
    {"indicator on: states and the seconds counter, title unchanged",
     {{0, "toggle"}, {1, "toggle"}, {8.5, "tick"}, {9, "end 1", "x"}, {10, "tick"}},
     {"rec start", "title recording", "pill recording", "sound start", "job 1", "title processing", "pill processing", "sound stop",
      "tick", "pill processing 7s", "last Последняя: x", "title idle", "pill idle", "tick"},
     IndicatorState::idle,
     true},
    {"the counter stops with a new recording and starts again with the next tick",
     {{0, "toggle"}, {1, "toggle"}, {2, "tick"}, {3, "toggle"}, {4, "toggle"}, {5, "tick"}},
     cat({{"rec start", "title recording", "pill recording", "sound start", "job 1", "title processing",
           "pill processing", "sound stop", "tick", "pill processing 1s"},
          {"rec start", "title recording", "pill recording", "sound start", "job 2", "title processing",
           "pill processing", "sound stop", "tick", "pill processing 4s"}}),
     IndicatorState::processing,
     true},
    {"indicator off: no counter anywhere",
     {{0, "toggle"}, {1, "toggle"}, {8.5, "tick"}},
     cat({START, STOP, {"tick"}}),
     IndicatorState::processing},
    {"show_name off: bare symbol", {{0, "toggle"}}, {"rec start", "title recording nameless", "sound start"}, IndicatorState::recording, false, false},
    {"a job ending during a new recording keeps the recording's symbol; the next toggle stops it",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "end 1", "first"}, {4, "toggle"}},
     cat({START, STOP, START, {"last Последняя: first"}, stop(2)}),
     IndicatorState::processing},
    {"a failed paste: its text becomes the last dictation and its message flashes",
     {{0, "paste-fails 1", "boom"}},
     {"last Последняя: text", "title error", "sound error", "notify boom"},
     IndicatorState::error},
    {"a job failing during a new recording: sound and notice, the recording's symbol stays",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "fail 1", "boom"}, {7.5, "tick"}},
     cat({START, STOP, START, {"sound error", "notify boom", "tick"}}),
     IndicatorState::recording},
    {"two jobs in flight: processing until the second ends; the counter follows the oldest",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "toggle"}, {4, "end 1", "one"}, {5, "tick"},
      {6, "end 2", "two"}},
     {"rec start", "title recording", "pill recording", "sound start", "job 1", "title processing", "pill processing", "sound stop",
      "rec start", "title recording", "pill recording", "sound start", "job 2", "title processing", "pill processing", "sound stop",
      "last Последняя: one", "tick", "pill processing 2s", "last Последняя: two", "title idle", "pill idle"},
     IndicatorState::idle,
     true},
    {"jobs ending out of order: processing until the last one",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "toggle"}, {4, "end 2", "two"}, {5, "fail 1", "boom"},
      {9.5, "tick"}},
     cat({START, STOP, START, stop(2),
          {"last Последняя: two", "title error", "sound error", "notify boom", "tick", "title idle"}}),
     IndicatorState::idle},
    {"the error flash of one job ends in processing while another runs",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "toggle"}, {4, "fail 1", "boom"}, {8.5, "tick"}},
     cat({START, STOP, START, stop(2), {"title error", "sound error", "notify boom", "tick", "title processing"}}),
     IndicatorState::processing},
    {"microphone failure on toggle: error in the same drain, idle after the flash",
     {{0, "mic-fails"}, {0, "toggle"}, {4.5, "tick"}},
     {"title error", "sound error", "notify Микрофон не открылся: Invalid device", "tick", "title idle"},
     IndicatorState::idle},
    {"microphone failure on press: reported alike, release ignored, drain goes on",
     {{0, "mic-fails"}, {0, "press"}, {1.5, "release"}, {2, "notice", "later"}},
     {"title error", "sound error", "notify Микрофон не открылся: Invalid device", "notify later"},
     IndicatorState::error},
    {"watchdog at 121 whole seconds gives the job up; its late text is still shown",
     {{0, "toggle"}, {1, "toggle"}, {121.9, "tick"}, {122, "tick"}, {124, "end 1", "late"}, {127, "tick"}},
     cat({START, STOP,
          {"tick", "tick", "abandon 1", "title error", "sound error", "notify " + STUCK + " kept",
           "last Последняя: late", "tick", "title idle"}}),
     IndicatorState::idle},
    {"each job has its own watchdog: the first fires, the second runs on",
     {{0, "toggle"}, {1, "toggle"}, {60, "toggle"}, {61, "toggle"}, {122, "tick"}, {127, "tick"},
      {150, "end 2", "two"}, {183, "tick"}},
     cat({START, STOP, START, stop(2),
          {"tick", "abandon 1", "title error", "sound error", "notify " + STUCK + " kept", "tick",
           "title processing", "last Последняя: two", "title idle", "tick"}}),
     IndicatorState::idle},
    {"cancel drops the recording without a job",
     {{0, "toggle"}, {1, "cancel"}, {1.5, "cancel"}},
     cat({START, {"title idle", "sound stop"}}),
     IndicatorState::idle},
    {"quit while recording keeps the recording and ends at once",
     {{0, "toggle"}, {2, "quit"}, {3, "toggle"}},
     cat({START, {"title idle", "notify kept 32000 bytes", "exit"}}),
     IndicatorState::idle},
    {"quit waits for the job in flight and ignores the hotkey meanwhile",
     {{0, "toggle"}, {1, "toggle"}, {2, "quit"}, {3, "toggle"}, {4, "end 1", "x"}},
     cat({START, STOP, {"last Последняя: x", "title idle", "exit"}}),
     IndicatorState::idle},
    {"restart with a job that does not end: after 3 s its recording is kept and named",
     {{0, "toggle"}, {1, "toggle"}, {2, "restart"}, {4.9, "tick"}, {5, "tick"}},
     cat({START, STOP, {"tick", "tick", "keep 1", "title idle", "notify kept failed/1.wav", "restart"}}),
     IndicatorState::idle},
    {"quit during a restart's wait ends instead of restarting",
     {{0, "toggle"}, {1, "toggle"}, {2, "restart"}, {3, "quit"}, {5, "tick"}},
     cat({START, STOP, {"tick", "keep 1", "title idle", "notify kept failed/1.wav", "exit"}}),
     IndicatorState::idle},
    {"quit with two jobs still running after 3 s: both kept, one notice names both; a late end only updates the last dictation",
     {{0, "toggle"}, {1, "toggle"}, {2, "toggle"}, {3, "toggle"}, {4, "end 1", "one"}, {4, "toggle"},
      {4.5, "toggle"}, {5, "quit"}, {7.9, "tick"}, {8, "tick"}, {9, "end 2", "late"}},
     cat({START, STOP, START, stop(2), {"last Последняя: one"}, START, stop(3),
          {"tick", "tick", "keep 2", "keep 3", "title idle", "notify kept failed/2.wav\nkept failed/3.wav", "exit",
           "last Последняя: late"}}),
     IndicatorState::idle},
    {"notices pass the text on", {{0, "notice", "hello"}}, {"notify hello"}, IndicatorState::idle},
    {"the system clock set two hours back between two toggles: the second one stops the recording",
     {{0, "toggle"}, {1, "wall", "-7200"}, {2, "toggle"}},
     cat({START, STOP}),
     IndicatorState::processing},
    {"the system clock set ten minutes ahead while a job waits: it is not given up",
     {{0, "toggle"}, {1, "toggle"}, {2, "wall", "600"}, {3, "tick"}, {5, "tick"}, {6, "end 1", "x"}},
     cat({START, STOP, {"tick", "tick", "last Последняя: x", "title idle"}}),
     IndicatorState::idle},
    {"hold: the system clock set back during a hold leaves it a hold, not a tap",
     {{0, "press"}, {0.5, "wall", "-7200"}, {1.0, "release"}},
     cat({START, STOP}),
     IndicatorState::processing},
};

class ControllerScript : public ::testing::TestWithParam<Case> {};

// Every fake writes into the one Trace, so the order across recorder, titles, indicator, sounds,
// notices, jobs and the end of the process is compared as a whole.
TEST_P(ControllerScript, Trace) {
    const Case& c = GetParam();
    Trace trace;
    FakeShell shell(trace);
    FakeRecorder recorder(&trace);
    FakeJobs jobs(trace);
    FakeClock clock;
    FakeSettings settings;
    settings.values = {{"show_name", c.show_name}};
    EventQueue events;
    // The last argument is the end-of-process callback. Here it only logs restart or exit, so
    // quitting becomes a trace line and the test goes on.
    Controller controller(shell, shell, recorder, events, jobs, clock, settings, c.pill ? &shell : nullptr,
                          [&](bool restart) { trace.add(restart ? "restart" : "exit"); });
    // The clock advances by the difference from the previous step, so steps must be listed in
    // non-decreasing time. Equal times, such as several steps at 1.0, advance by zero.
    double elapsed = 0;
    for (const Step& step : c.steps) {
        clock.advance(step.t - elapsed);
        elapsed = step.t;
        // A leading + queues the event without draining, so the next step's event is handled in
        // the same poll_events call. A release meets the next press this way, and a stop meets a
        // late limit, loss or silence.
        const bool drain = !step.what.starts_with('+');
        const std::string what = drain ? step.what : step.what.substr(1);
        if (what == "mic-fails") {
            // Only arms the recorder to throw on its next start; no drain follows.
            recorder.fail_start = true;
            continue;
        }
        if (what == "wall") {
            // Moves the wall clock alone. The wall cases expect debounce, holds and the watchdog
            // to ignore such a step: toggles at 0 s and 2 s with the clock set back 7200 s in
            // between still stop the recording.
            clock.step_wall(std::stod(step.arg));
            continue;
        }
        if (what == "tick") {
            trace.add("tick");  // shows which tick did what
            // A tick never drains the queue.
            controller.tick();
            continue;
        }
        // Hotkey events carry the current monotonic time as their stamp. "cancel" below is a
        // direct call rather than an event, and the drain still runs after it.
        if (what == "toggle") events.put(ev::Toggle{clock.now()});
        else if (what == "press") events.put(ev::Press{clock.now()});
        else if (what == "release") events.put(ev::Release{clock.now()});
        else if (what == "limit") events.put(ev::LengthLimit{});
        else if (what == "lost") events.put(ev::InputLost{"gone"});
        else if (what == "silent") events.put(ev::InputSilent{});
        else if (what == "error") events.put(ev::Error{step.arg});
        else if (what == "notice") events.put(ev::Notice{step.arg});
        else if (what == "quit") events.put(ev::Quit{false});
        else if (what == "restart") events.put(ev::Quit{true});
        else if (what == "cancel") controller.cancel_recording();
        else if (what.starts_with("end ")) {
            // No argument: the job had nothing to recognise; "end-blank": an empty text delivered.
            JobOutcome outcome = job::Nothing{};
            // "end 1" with an argument delivers that text. Without one it yields Nothing, which
            // differs from end-blank's empty delivered text; both leave the last title as it was.
            if (!step.arg.empty()) outcome = job::Delivered{step.arg};
            // The job id is parsed from after the prefix, so "end 1" gives 1. "end-blank 2" does
            // not start with "end " because its fourth character is a dash, so the branch order
            // does not matter.
            events.put(ev::JobEnded{std::stoull(what.substr(4)), outcome});
        } else if (what.starts_with("end-blank ")) {
            events.put(ev::JobEnded{std::stoull(what.substr(10)), job::Delivered{""}});
        } else if (what.starts_with("paste-fails ")) {
            // The failed paste carries the text "text", which the expected trace shows as the last
            // dictation before the error flash.
            events.put(ev::JobEnded{std::stoull(what.substr(12)), job::PasteFailed{"text", step.arg}});
        } else if (what.starts_with("fail ")) {
            events.put(ev::JobEnded{std::stoull(what.substr(5)), job::Failed{step.arg}});
        } else {
            // Fails the case and leaves the test body, so a misspelt step cannot pass unnoticed.
            FAIL() << "unknown step " << what;
        }
        if (drain) controller.poll_events();  // the drain timer runs after the step
    }
    EXPECT_EQ(trace.take(), c.trace);
    EXPECT_EQ(controller.state(), c.state);
    // Every script must end with the input device closed, whether it ends by stop, cancel, quit or
    // lost input.
    EXPECT_FALSE(recorder.device_open) << "a stopped recording's input device is closed";
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerScript, ::testing::ValuesIn(CASES),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Members are built in declaration order, so the fakes and the queue exist before the controller
// that refers to them. The controller gets no indicator and no end callback.
struct Fixture {
    Trace trace;
    FakeShell shell{trace};
    FakeRecorder recorder{&trace};
    FakeJobs jobs{trace};
    FakeClock clock;
    FakeSettings settings;
    EventQueue events;
    Controller controller{shell, shell, recorder, events, jobs, clock, settings};
};

TEST(Controller, DebounceUsesHandlingTimeNotTheStamp) {
    Fixture f;
    // Two toggles stamped 1 s apart but handled in the same drain: the second is ignored.
    f.events.put(ev::Toggle{f.clock.now() - std::chrono::seconds(1)});
    f.events.put(ev::Toggle{f.clock.now()});
    // Both toggles are handled in one drain at the same clock time.
    f.controller.poll_events();
    EXPECT_EQ(f.trace.take(), START);
    // The ignored toggle did not stop the recording.
    EXPECT_TRUE(f.recorder.recording());
}

TEST(Controller, TheRecorderEndsOnTheMainThreadAndTheJobsGetTheSamplesInOrder) {
    Fixture f;
    // Two full recordings of different sizes. The clock moves 1 s between toggles, so no toggle
    // falls in the debounce window.
    for (std::size_t bytes : {32000U, 64000U}) {
        f.recorder.bytes = bytes;
        f.events.put(ev::Toggle{f.clock.now()});
        f.controller.poll_events();
        f.clock.advance(1);
        f.events.put(ev::Toggle{f.clock.now()});
        f.controller.poll_events();
        f.clock.advance(1);
        // end() notes the thread it ran on, so this checks that the controller ended the recording
        // on the calling thread.
        EXPECT_EQ(f.recorder.end_thread, std::this_thread::get_id());
    }
    // Each job received its own recording's samples, in the order the recordings stopped.
    EXPECT_EQ(f.jobs.captured, (std::vector<std::size_t>{32000, 64000}));
    // No job has ended yet, so both still count as in flight.
    EXPECT_EQ(f.controller.jobs_in_flight(), 2u);
}

TEST(Controller, SoundsOffPlaysNothingAndLastTextIsKept) {
    Fixture f;
    // Replaces the whole table, so show_name keeps its default and the titles stay named.
    f.settings.values = {{"sounds", false}};
    f.events.put(ev::Toggle{f.clock.now()});
    // The error comes while recording, so it only notifies, and the recording's title stays.
    f.events.put(ev::Error{"e"});
    // Ids 7 and 8 were never started here, yet the delivered text still becomes the last
    // dictation, and Nothing leaves it as it is.
    f.events.put(ev::JobEnded{7, job::Delivered{"текст"}});
    f.events.put(ev::JobEnded{8, job::Nothing{}});
    f.controller.poll_events();
    EXPECT_EQ(f.trace.take(), (std::vector<std::string>{"rec start", "title recording", "notify e",
                                                        "last Последняя: текст"}));
    // last_text keeps the text delivered by job 7.
    EXPECT_EQ(f.controller.last_text(), "текст");
}

TEST(Controller, EveryJobEndReachesTheListenerWithTheServiceOutcome) {
    Fixture f;
    std::vector<std::pair<JobId, std::optional<ServiceOutcome>>> heard;
    // The listener records each JobEnded as the controller handles it.
    f.controller.set_job_listener([&](const ev::JobEnded& e) { heard.emplace_back(e.job, e.service); });
    f.events.put(ev::JobEnded{1, job::Delivered{"текст"}, ServiceOutcome::answered});
    f.events.put(ev::JobEnded{2, job::Failed{"нет связи"}, ServiceOutcome::transient});
    // Built without a service outcome, so the listener hears nullopt for job 3.
    f.events.put(ev::JobEnded{3, job::Failed{"тишина"}});
    f.controller.poll_events();
    // Jobs are heard in queue order, each with the outcome it was queued with.
    EXPECT_EQ(heard, (std::vector<std::pair<JobId, std::optional<ServiceOutcome>>>{
                         {1, ServiceOutcome::answered}, {2, ServiceOutcome::transient}, {3, std::nullopt}}));
}

}  // namespace
}  // namespace murmel
