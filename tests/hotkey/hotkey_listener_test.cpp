// The detection table and start() of HotkeyListener, without any display.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/hotkey/modifier_state.h"

using namespace murmel;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t ROPT = kCGEventFlagMaskAlternate | NX_DEVICERALTKEYMASK;
constexpr std::uint64_t LOPT = kCGEventFlagMaskAlternate | NX_DEVICELALTKEYMASK;
constexpr std::uint64_t RSHIFT = kCGEventFlagMaskShift | NX_DEVICERSHIFTKEYMASK;
constexpr std::uint64_t LSHIFT = kCGEventFlagMaskShift | NX_DEVICELSHIFTKEYMASK;
constexpr std::uint64_t LCMD = kCGEventFlagMaskCommand | NX_DEVICELCMDKEYMASK;
constexpr std::uint64_t FN = kCGEventFlagMaskSecondaryFn;

// A tap that never starts; detection tests call _handle directly.
class IdleTap : public EventTap {
public:
    void run(Handler, std::function<void(const std::string&)>) override {}
};

struct Case {
    const char* name;
    const char* kind;
    std::vector<FlagsChangedEvent> events;
    const char* expected;  // P = on_press, R = on_release, T = on_toggle
};

std::string run_case(const Case& c) {
    std::string calls;
    HotkeyListener listener(
        c.kind, [&] { calls += 'P'; }, [&] { calls += 'R'; }, [&] { calls += 'T'; },
        std::make_unique<IdleTap>());
    for (const auto& event : c.events) listener._handle(event);
    return calls;
}

}  // namespace

TEST(HotkeyDetection, EventSequencesGiveTheExpectedCallbacks) {
    const std::vector<Case> cases = {
        {"right Option then right Shift", "right_opt_shift", {{61, ROPT}, {60, ROPT | RSHIFT}}, "T"},
        {"right Shift then right Option", "right_opt_shift", {{60, RSHIFT}, {61, ROPT | RSHIFT}}, "T"},
        {"right Shift again while right Option stays down",
         "right_opt_shift",
         {{61, ROPT}, {60, ROPT | RSHIFT}, {60, ROPT}, {60, ROPT | RSHIFT}},
         "TT"},
        {"left Option with right Shift", "right_opt_shift", {{58, LOPT}, {60, LOPT | RSHIFT}}, ""},
        {"right Option with left Shift", "right_opt_shift", {{61, ROPT}, {56, ROPT | LSHIFT}}, ""},
        {"Command pressed and released during the combination",
         "right_opt_shift",
         {{61, ROPT}, {60, ROPT | RSHIFT}, {55, ROPT | RSHIFT | LCMD}, {55, ROPT | RSHIFT}},
         "T"},
        {"combination held with Command from the start",
         "right_opt_shift",
         {{55, LCMD}, {61, LCMD | ROPT}, {60, LCMD | ROPT | RSHIFT}},
         "T"},
        {"release both, press again", "right_opt_shift",
         {{61, ROPT}, {60, ROPT | RSHIFT}, {60, ROPT}, {61, 0}, {61, ROPT}, {60, ROPT | RSHIFT}},
         "TT"},
        {"fn with left Shift", "fn_shift", {{63, FN}, {56, FN | LSHIFT}}, "T"},
        {"fn with right Shift", "fn_shift", {{60, RSHIFT}, {63, FN | RSHIFT}}, "T"},
        {"fn_shift ignores Option and Shift", "fn_shift", {{61, ROPT}, {60, ROPT | RSHIFT}}, ""},
        {"right Option press and release", "right_option", {{61, ROPT}, {61, 0}}, "PR"},
        {"left Option is ignored", "right_option", {{58, LOPT}, {58, 0}}, ""},
        {"right Option released while left Option is down", "right_option",
         {{58, LOPT}, {61, LOPT | ROPT}, {61, LOPT}, {58, 0}},
         "PP"},
        {"other modifiers are ignored", "right_option", {{60, RSHIFT}, {55, RSHIFT | LCMD}}, ""},
        {"unknown kind behaves as right_option", "caps_lock", {{61, ROPT}, {58, ROPT | LOPT}, {61, LOPT}},
         "PP"},
        {"empty kind behaves as right_option", "", {{61, ROPT}, {61, 0}}, "PR"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_case(c), c.expected) << c.name;
}

TEST(HotkeyDetection, CallbacksTheKindDoesNotUseMayBeMissing) {
    HotkeyListener toggle_only("right_opt_shift", nullptr, nullptr, nullptr, std::make_unique<IdleTap>());
    toggle_only._handle({61, ROPT | RSHIFT});
    HotkeyListener press_only("right_option", nullptr, nullptr, nullptr, std::make_unique<IdleTap>());
    press_only._handle({61, ROPT});
    press_only._handle({61, 0});
}

// X keycodes through the X11 backend's modifier state: the macOS key codes and flags it delivers.
TEST(ModifierStateTest, XKeycodesBecomeMacShapedEvents) {
    struct Step {
        int x_keycode;
        bool down;
        std::int64_t keycode;  // 0: no event expected
        std::uint64_t flags;
    };
    const std::vector<Step> steps = {
        {X_ALT_R, true, 61, ROPT},
        {X_ALT_R, true, 0, 0},  // a repeat changes nothing
        {X_SHIFT_R, true, 60, ROPT | RSHIFT},
        {38, true, 0, 0},  // the A key is no modifier
        {X_SUPER_L, true, 55, ROPT | RSHIFT | LCMD},
        {X_SUPER_R, true, 54, ROPT | RSHIFT | LCMD | NX_DEVICERCMDKEYMASK},
        {X_SUPER_L, false, 55, ROPT | RSHIFT | kCGEventFlagMaskCommand | NX_DEVICERCMDKEYMASK},
        {X_SUPER_R, false, 54, ROPT | RSHIFT},
        {X_ALT_L, true, 58, ROPT | LOPT | RSHIFT},
        {X_ALT_R, false, 61, LOPT | RSHIFT},
        {X_SHIFT_L, true, 56, LOPT | RSHIFT | NX_DEVICELSHIFTKEYMASK},
        {X_SHIFT_R, false, 60, LOPT | LSHIFT},
        {X_CONTROL_L, true, 59, LOPT | LSHIFT | kCGEventFlagMaskControl | NX_DEVICELCTLKEYMASK},
        {X_CONTROL_R, true, 62,
         LOPT | LSHIFT | kCGEventFlagMaskControl | NX_DEVICELCTLKEYMASK | NX_DEVICERCTLKEYMASK},
        {X_CONTROL_L, false, 59, LOPT | LSHIFT | kCGEventFlagMaskControl | NX_DEVICERCTLKEYMASK},
        {X_CONTROL_R, false, 62, LOPT | LSHIFT},
        {X_SHIFT_L, false, 56, LOPT},
        {X_ALT_L, false, 58, 0},
        {X_ALT_L, false, 0, 0},  // a release of a key that is up changes nothing
    };
    ModifierState state;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        const auto event = state.key(s.x_keycode, s.down);
        if (s.keycode == 0) {
            EXPECT_FALSE(event) << "step " << i;
            continue;
        }
        ASSERT_TRUE(event) << "step " << i;
        EXPECT_EQ(event->keycode, s.keycode) << "step " << i;
        EXPECT_EQ(event->flags, s.flags) << "step " << i;
    }
}

namespace {

// A tap driven by the test: reports `error` (or success) after `delay`, then delivers `events`
// and stays until stop(). Its shared probe outlives the listener.
struct Probe {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    std::thread::id run_thread;
};

class ScriptedTap : public EventTap {
public:
    ScriptedTap(std::shared_ptr<Probe> probe, std::string error, std::chrono::milliseconds delay,
                std::vector<FlagsChangedEvent> events = {}, bool throw_instead = false)
        : _probe(std::move(probe)), _error(std::move(error)), _delay(delay), _events(std::move(events)),
          _throw(throw_instead) {}

    void run(Handler handler, std::function<void(const std::string&)> ready) override {
        {
            std::lock_guard lock(_probe->mutex);
            _probe->run_thread = std::this_thread::get_id();
        }
        std::this_thread::sleep_for(_delay);
        if (_throw) throw std::runtime_error(_error);
        ready(_error);
        if (!_error.empty()) return;
        for (const auto& e : _events) handler(e);
        std::unique_lock lock(_probe->mutex);
        _probe->cv.wait(lock, [&] { return _probe->stopped; });
    }

    void stop() override {
        std::lock_guard lock(_probe->mutex);
        _probe->stopped = true;
        _probe->cv.notify_all();
    }

private:
    std::shared_ptr<Probe> _probe;
    std::string _error;
    std::chrono::milliseconds _delay;
    std::vector<FlagsChangedEvent> _events;
    bool _throw;
};

}  // namespace

TEST(HotkeyListenerStart, DeliversEventsOnTheListenerThreadAndStopsTheTapOnDestruction) {
    auto probe = std::make_shared<Probe>();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::thread::id> toggles;
    {
        HotkeyListener listener(
            "right_opt_shift", nullptr, nullptr,
            [&] {
                std::lock_guard lock(mutex);
                toggles.push_back(std::this_thread::get_id());
                cv.notify_all();
            },
            std::make_unique<ScriptedTap>(probe, "", 0ms,
                                          std::vector<FlagsChangedEvent>{{61, ROPT}, {60, ROPT | RSHIFT}}));
        listener.start();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !toggles.empty(); }));
        ASSERT_EQ(toggles.size(), 1u);
        EXPECT_NE(toggles[0], std::this_thread::get_id());
        std::lock_guard probe_lock(probe->mutex);
        EXPECT_EQ(toggles[0], probe->run_thread);
    }
    std::lock_guard lock(probe->mutex);
    EXPECT_TRUE(probe->stopped);
}

TEST(HotkeyListenerStart, ReportedFailuresBecomeTheFailureOfStart) {
    struct Failure {
        const char* message;
        bool thrown;
    };
    for (const auto& f : {Failure{TAP_CREATE_FAILED, false}, Failure{LISTEN_ACCESS_MISSING, false},
                          Failure{"tap blew up", true}}) {
        HotkeyListener listener("right_opt_shift", nullptr, nullptr, [] {},
                                std::make_unique<ScriptedTap>(std::make_shared<Probe>(), f.message, 0ms,
                                                              std::vector<FlagsChangedEvent>{}, f.thrown),
                                2s);
        try {
            listener.start();
            ADD_FAILURE() << "start() returned for " << f.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}

TEST(HotkeyListenerStart, AFailureAfterTheWaitIsNotSeen) {
    HotkeyListener listener("right_opt_shift", nullptr, nullptr, [] {},
                            std::make_unique<ScriptedTap>(std::make_shared<Probe>(), TAP_CREATE_FAILED, 300ms),
                            30ms);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(listener.start());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 250ms);
}

TEST(HotkeyListenerStart, WaitsFiveSecondsByDefault) {
    // A tap that reports only after 5.5 s: start() gives up after the real 5 s wait.
    HotkeyListener listener("right_opt_shift", nullptr, nullptr, [] {},
                            std::make_unique<ScriptedTap>(std::make_shared<Probe>(), TAP_CREATE_FAILED, 5500ms));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(listener.start());
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 5500ms);
}
