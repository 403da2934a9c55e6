// The detection table and start() of HotkeyListener, without any display.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/hotkey/modifier_state.h"

using namespace murmel;
using namespace std::chrono_literals;
using enum HotkeyKind;

namespace {

// Short aliases keep the event tables readable, and each names one ModifierKey value. Every event
// below is written as {changed key, keys held after the change}, the same pair that
// ModifierChange{s.key, s.held} builds in the X11 test.
constexpr auto RALT = ModifierKey::right_alt;
constexpr auto LALT = ModifierKey::left_alt;
constexpr auto RSHIFT = ModifierKey::right_shift;
constexpr auto LSHIFT = ModifierKey::left_shift;
constexpr auto LSUPER = ModifierKey::left_super;
constexpr auto RSUPER = ModifierKey::right_super;
constexpr auto LCTRL = ModifierKey::left_control;
constexpr auto RCTRL = ModifierKey::right_control;
constexpr auto FN = ModifierKey::fn;

// A tap that never starts; detection tests call _handle directly.
class IdleTap : public EventTap {
public:
    // run returns at once and never calls the handler or ready. The only events a listener sees
    // are those a test feeds through _handle.
    void run(Handler, std::function<void(const std::string&)>) override {}
};

// One row of the detection table: a label printed on failure, the hotkey kind under test, the
// changes fed in order, and the callbacks expected as a string of letters.
struct Case {
    const char* name;
    HotkeyKind kind;
    std::vector<ModifierChange> events;
    const char* expected;  // P = on_press, R = on_release, T = on_toggle
};

// Builds a fresh listener for every row, so held-key state from one row cannot reach the next. It
// feeds each change through _handle on the calling thread and returns the callback letters in
// firing order. For example, the row "right Option press and release" yields "PR".
std::string run_case(const Case& c) {
    std::string calls;
    HotkeyListener listener(
        c.kind, [&] { calls += 'P'; }, [&] { calls += 'R'; }, [&] { calls += 'T'; },
        std::make_unique<IdleTap>());
    for (const auto& event : c.events) listener._handle(event);
    return calls;
}

}  // namespace

// For right_opt_shift the table expects one toggle once right Option and right Shift are both
// held, in either order, even with Command held or tapped meanwhile. Pressing one key of the pair
// again while the other stays down toggles again, and a left Option or left Shift in place of the
// right key gives nothing. fn_shift accepts either Shift.
TEST(HotkeyDetection, EventSequencesGiveTheExpectedCallbacks) {
    const std::vector<Case> cases = {
        {"right Option then right Shift", right_opt_shift, {{RALT, {RALT}}, {RSHIFT, {RALT, RSHIFT}}}, "T"},
        {"right Shift then right Option", right_opt_shift, {{RSHIFT, {RSHIFT}}, {RALT, {RALT, RSHIFT}}}, "T"},
        {"right Shift again while right Option stays down",
         right_opt_shift,
         {{RALT, {RALT}}, {RSHIFT, {RALT, RSHIFT}}, {RSHIFT, {RALT}}, {RSHIFT, {RALT, RSHIFT}}},
         "TT"},
        {"left Option with right Shift", right_opt_shift, {{LALT, {LALT}}, {RSHIFT, {LALT, RSHIFT}}}, ""},
        {"right Option with left Shift", right_opt_shift, {{RALT, {RALT}}, {LSHIFT, {RALT, LSHIFT}}}, ""},
        {"Command pressed and released during the combination",
         right_opt_shift,
         {{RALT, {RALT}},
          {RSHIFT, {RALT, RSHIFT}},
          {LSUPER, {RALT, RSHIFT, LSUPER}},
          {LSUPER, {RALT, RSHIFT}}},
         "T"},
        {"combination held with Command from the start",
         right_opt_shift,
         {{LSUPER, {LSUPER}}, {RALT, {LSUPER, RALT}}, {RSHIFT, {LSUPER, RALT, RSHIFT}}},
         "T"},
        {"release both, press again",
         right_opt_shift,
         {{RALT, {RALT}},
          {RSHIFT, {RALT, RSHIFT}},
          {RSHIFT, {RALT}},
          {RALT, {}},
          {RALT, {RALT}},
          {RSHIFT, {RALT, RSHIFT}}},
         "TT"},
        {"fn with left Shift", fn_shift, {{FN, {FN}}, {LSHIFT, {FN, LSHIFT}}}, "T"},
        {"fn with right Shift", fn_shift, {{RSHIFT, {RSHIFT}}, {FN, {FN, RSHIFT}}}, "T"},
        {"fn_shift ignores Option and Shift", fn_shift, {{RALT, {RALT}}, {RSHIFT, {RALT, RSHIFT}}}, ""},
        {"right Option press and release", right_option, {{RALT, {RALT}}, {RALT, {}}}, "PR"},
        {"left Option is ignored", right_option, {{LALT, {LALT}}, {LALT, {}}}, ""},
        {"right Option released while left Option is down",
         right_option,
         {{LALT, {LALT}}, {RALT, {LALT, RALT}}, {RALT, {LALT}}, {LALT, {}}},
         "PP"},
        {"other modifiers are ignored", right_option, {{RSHIFT, {RSHIFT}}, {LSUPER, {RSHIFT, LSUPER}}}, ""},
    };
    // All rows run inside one test, so c.name is streamed into the failure message to show which
    // row failed.
    for (const auto& c : cases) EXPECT_EQ(run_case(c), c.expected) << c.name;
}

// The test has no assertions and passes when each _handle call returns normally while all three
// callbacks are null.
TEST(HotkeyDetection, CallbacksTheKindDoesNotUseMayBeMissing) {
    HotkeyListener toggle_only(right_opt_shift, nullptr, nullptr, nullptr, std::make_unique<IdleTap>());
    // This single change already holds both keys of the right_opt_shift pair.
    toggle_only._handle({RALT, {RALT, RSHIFT}});
    HotkeyListener press_only(right_option, nullptr, nullptr, nullptr, std::make_unique<IdleTap>());
    press_only._handle({RALT, {RALT}});
    press_only._handle({RALT, {}});
}

// X keycodes through the X11 backend's modifier state.
TEST(ModifierStateTest, XKeycodesBecomeModifierChanges) {
    // One keystroke for ModifierState: the X keycode, press or release, the key expected to
    // change, and the held set expected afterwards.
    struct Step {
        int x_keycode;
        bool down;
        std::optional<ModifierKey> key;  // none: no change expected
        Modifiers held;
    };
    // The steps run in order against one ModifierState, so each held set depends on every step
    // before it. For example, after X_SUPER_L and X_SUPER_R are pressed both supers are held, and
    // releasing X_SUPER_L leaves only RSUPER.
    const std::vector<Step> steps = {
        {X_ALT_R, true, RALT, {RALT}},
        {X_ALT_R, true, {}, {}},  // a repeat changes nothing
        {X_SHIFT_R, true, RSHIFT, {RALT, RSHIFT}},
        {38, true, {}, {}},  // the A key is no modifier
        {X_SUPER_L, true, LSUPER, {RALT, RSHIFT, LSUPER}},
        {X_SUPER_R, true, RSUPER, {RALT, RSHIFT, LSUPER, RSUPER}},
        {X_SUPER_L, false, LSUPER, {RALT, RSHIFT, RSUPER}},
        {X_SUPER_R, false, RSUPER, {RALT, RSHIFT}},
        {X_ALT_L, true, LALT, {RALT, LALT, RSHIFT}},
        {X_ALT_R, false, RALT, {LALT, RSHIFT}},
        {X_SHIFT_L, true, LSHIFT, {LALT, RSHIFT, LSHIFT}},
        {X_SHIFT_R, false, RSHIFT, {LALT, LSHIFT}},
        {X_CONTROL_L, true, LCTRL, {LALT, LSHIFT, LCTRL}},
        {X_CONTROL_R, true, RCTRL, {LALT, LSHIFT, LCTRL, RCTRL}},
        {X_CONTROL_L, false, LCTRL, {LALT, LSHIFT, RCTRL}},
        {X_CONTROL_R, false, RCTRL, {LALT, LSHIFT}},
        {X_SHIFT_L, false, LSHIFT, {LALT}},
        {X_ALT_L, false, LALT, {}},
        {X_ALT_L, false, {}, {}},  // a release of a key that is up changes nothing
    };
    ModifierState state;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        // key() returns an optional change. The test expects it to be empty for a repeated press,
        // a non-modifier key and the release of a key that is already up.
        const auto change = state.key(s.x_keycode, s.down);
        if (!s.key) {
            // No-change rows give an empty held set that is never compared, so held() is not
            // checked on those steps.
            EXPECT_FALSE(change) << "step " << i;
            continue;
        }
        // ASSERT ends the test when no change comes back, because the next check dereferences it.
        ASSERT_TRUE(change) << "step " << i;
        EXPECT_EQ(*change, (ModifierChange{s.key, s.held})) << "step " << i;
        // held() is expected to agree with the held set carried in the change just returned.
        EXPECT_EQ(state.held(), s.held) << "step " << i;
    }
}

namespace {

// A tap driven by the test: reports `error` (or success) after `delay`, then delivers `events`
// and stays until stop(). Its shared probe outlives the listener.
struct Probe {
    // The mutex guards stopped and run_thread, which the tap's thread writes and the test thread
    // reads. cv wakes run once stop() sets stopped.
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    std::thread::id run_thread;
};

// Drives start() and shutdown with a chosen delay, error, thrown exception and event list instead
// of a real input source.
class ScriptedTap : public EventTap {
public:
    ScriptedTap(std::shared_ptr<Probe> probe, std::string error, std::chrono::milliseconds delay,
                std::vector<ModifierChange> events = {}, bool throw_instead = false)
        : _probe(std::move(probe)), _error(std::move(error)), _delay(delay), _events(std::move(events)),
          _throw(throw_instead) {}

    // run records its own thread id first, so a test can compare it with the thread the callbacks
    // ran on. It then sleeps, throws or reports through ready, and on success feeds the scripted
    // events before blocking until stop().
    void run(Handler handler, std::function<void(const std::string&)> ready) override {
        {
            std::lock_guard lock(_probe->mutex);
            _probe->run_thread = std::this_thread::get_id();
        }
        std::this_thread::sleep_for(_delay);
        // Throwing instead of reporting checks that an exception escaping run also becomes
        // start()'s failure, with the same message.
        if (_throw) throw std::runtime_error(_error);
        ready(_error);
        // A reported error ends run at once: no events are delivered and stop() is never waited
        // for.
        if (!_error.empty()) return;
        for (const auto& e : _events) handler(e);
        std::unique_lock lock(_probe->mutex);
        // The predicate is checked under the mutex before sleeping, so a stop() that came earlier,
        // or a spurious wakeup, is handled.
        _probe->cv.wait(lock, [&] { return _probe->stopped; });
    }

    // The flag is set under the mutex before notifying, so run cannot miss it between its check
    // and its wait.
    void stop() override {
        std::lock_guard lock(_probe->mutex);
        _probe->stopped = true;
        _probe->cv.notify_all();
    }

private:
    std::shared_ptr<Probe> _probe;
    std::string _error;
    std::chrono::milliseconds _delay;
    std::vector<ModifierChange> _events;
    bool _throw;
};

}  // namespace

// Expects exactly one toggle for the two scripted events, on a thread other than the test's and
// equal to run's thread. Once the listener's scope ends, probe->stopped must be true, which shows
// that destruction called stop().
TEST(HotkeyListenerStart, DeliversEventsOnTheListenerThreadAndStopsTheTapOnDestruction) {
    auto probe = std::make_shared<Probe>();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::thread::id> toggles;
    {
        HotkeyListener listener(
            right_opt_shift, nullptr, nullptr,
            [&] {
                std::lock_guard lock(mutex);
                toggles.push_back(std::this_thread::get_id());
                cv.notify_all();
            },
            std::make_unique<ScriptedTap>(
                probe, "", 0ms, std::vector<ModifierChange>{{RALT, {RALT}}, {RSHIFT, {RALT, RSHIFT}}}));
        listener.start();
        std::unique_lock lock(mutex);
        // wait_for caps the wait at 5 s, so a listener that never toggles fails the test instead
        // of hanging it.
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !toggles.empty(); }));
        ASSERT_EQ(toggles.size(), 1u);
        EXPECT_NE(toggles[0], std::this_thread::get_id());
        std::lock_guard probe_lock(probe->mutex);
        EXPECT_EQ(toggles[0], probe->run_thread);
    }
    // The listener is destroyed at this point, and the probe is still reachable through the test's
    // shared_ptr.
    std::lock_guard lock(probe->mutex);
    EXPECT_TRUE(probe->stopped);
}

// Two reported messages and one thrown exception must each make start() throw a std::runtime_error
// whose what() equals the message. The trailing 2s argument is the time start() allows for the
// report, as the next two tests show, which is ample for a 0 ms delay.
TEST(HotkeyListenerStart, ReportedFailuresBecomeTheFailureOfStart) {
    struct Failure {
        const char* message;
        bool thrown;
    };
    for (const auto& f : {Failure{X_DISPLAY_MISSING, false}, Failure{XINPUT_MISSING, false},
                          Failure{"tap blew up", true}}) {
        HotkeyListener listener(
            right_opt_shift, nullptr, nullptr, [] {},
            std::make_unique<ScriptedTap>(std::make_shared<Probe>(), f.message, 0ms,
                                          std::vector<ModifierChange>{}, f.thrown),
            2s);
        try {
            listener.start();
            // If start() returns normally, ADD_FAILURE records the case and the loop goes on to
            // the next failure.
            ADD_FAILURE() << "start() returned for " << f.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}

// The tap reports its error after 300 ms but start() waits only 30 ms, so start() must return
// without throwing.
TEST(HotkeyListenerStart, AFailureAfterTheWaitIsNotSeen) {
    HotkeyListener listener(
        right_opt_shift, nullptr, nullptr, [] {},
        std::make_unique<ScriptedTap>(std::make_shared<Probe>(), XINPUT_MISSING, 300ms), 30ms);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(listener.start());
    // The 250 ms bound is below the 300 ms delay, so it also shows that start() did not wait for
    // the late report.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 250ms);
}

// With no wait argument the test runs for more than five seconds.
TEST(HotkeyListenerStart, WaitsFiveSecondsByDefault) {
    // A tap that reports only after 5.5 s: start() gives up after the real 5 s wait.
    HotkeyListener listener(
        right_opt_shift, nullptr, nullptr, [] {},
        std::make_unique<ScriptedTap>(std::make_shared<Probe>(), XINPUT_MISSING, 5500ms));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(listener.start());
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The lower bound leaves 100 ms of slack below 5 s. The 5500 ms upper bound shows start()
    // returned before the report arrived.
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 5500ms);
}
