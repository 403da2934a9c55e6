// The X11 event tap under a private Xvfb, driven by a helper that presses exactly one keycode.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "murmel/hotkey/event_tap_linux.h"
#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/hotkey/modifier_state.h"
#include "murmel/paster/paster.h"
#include "support/virtual_display.h"

using namespace murmel;
using namespace std::chrono_literals;

namespace {

// What the listener saw and called, shared with the listener thread.
struct Seen {
    // The mutex guards `events` and `calls`; the condition variable is notified only when `events`
    // grows.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ModifierChange> events;
    std::string calls;

    // This does not notify anyone. Tests read `calls` only after `wait_events` has returned, and
    // only under the lock.
    void call(char c) {
        std::lock_guard lock(mutex);
        calls += c;
    }
    // Waits at most 5 s. It returns false on timeout, and true as soon as at least `n` events have
    // been recorded.
    bool wait_events(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return events.size() >= n; });
    }
};

// The real X11 tap, with every delivered event recorded after the listener handled it.
class ObservedTap : public EventTap {
public:
    explicit ObservedTap(std::shared_ptr<Seen> seen) : _seen(std::move(seen)), _inner(make_event_tap()) {}
    void run(Handler handler, std::function<void(const std::string&)> ready) override {
        _inner->run(
            [this, handler](const ModifierChange& e) {
                handler(e);
                std::lock_guard lock(_seen->mutex);
                _seen->events.push_back(e);
                _seen->cv.notify_all();
            },
            std::move(ready));
    }
    void stop() override { _inner->stop(); }

private:
    std::shared_ptr<Seen> _seen;
    std::unique_ptr<EventTap> _inner;
};

// Runs the `xtest_key` helper with the X keycode and an action ("down", "up", "tap" or "hold"),
// and asserts that it exits with 0. A failed ASSERT returns only from `key`; the test goes on.
void key(int x_keycode, const char* action) {
    ASSERT_EQ(voxlet_test::run_program({voxlet_test::support_program("xtest_key"),
                                        std::to_string(x_keycode), action}),
              0);
}

// `display` is declared before `seen`, so the private Xvfb outlives it. Each test keeps its
// listener in a local, which is destroyed before these members.
class X11EventTapTest : public ::testing::Test {
protected:
    // The listener is already started when it is returned. The caller must keep it alive for as
    // long as events should be seen.
    std::unique_ptr<HotkeyListener> listen(HotkeyKind kind) {
        auto listener = std::make_unique<HotkeyListener>(
            kind, [s = seen] { s->call('P'); }, [s = seen] { s->call('R'); }, [s = seen] { s->call('T'); },
            std::make_unique<ObservedTap>(seen));
        listener->start();
        return listener;
    }

    voxlet_test::VirtualDisplay display;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

// Each expected `ModifierChange` below is written as {the key that changed, the modifiers held
// after the change}.
constexpr auto RALT = ModifierKey::right_alt;
constexpr auto LALT = ModifierKey::left_alt;
constexpr auto RSHIFT = ModifierKey::right_shift;

}  // namespace

TEST_F(X11EventTapTest, RightAltWithRightShiftTogglesOnce) {
    auto listener = listen(HotkeyKind::right_opt_shift);
    key(X_ALT_R, "down");
    key(X_SHIFT_R, "down");
    key(X_SHIFT_R, "up");
    key(X_ALT_R, "up");
    // Every down and up of a modifier is one change, so the four key actions give exactly four
    // events.
    ASSERT_TRUE(seen->wait_events(4));
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->calls, "T");
    ASSERT_EQ(seen->events.size(), 4u);
    const std::vector<ModifierChange> expected = {
        {RALT, {RALT}}, {RSHIFT, {RALT, RSHIFT}}, {RSHIFT, {RALT}}, {RALT, {}}};
    EXPECT_EQ(seen->events, expected);
}

TEST_F(X11EventTapTest, LeftAltWithRightShiftDoesNothing) {
    auto listener = listen(HotkeyKind::right_opt_shift);
    key(X_ALT_L, "down");
    key(X_SHIFT_R, "down");
    key(X_SHIFT_R, "up");
    key(X_ALT_L, "up");
    ASSERT_TRUE(seen->wait_events(4));
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->calls, "");
    // The second event is right Shift going down while left Alt is held. Both are in `held`, yet
    // no callback fires.
    EXPECT_EQ(seen->events[1].held, (Modifiers{LALT, RSHIFT}));
}

TEST_F(X11EventTapTest, HoldModePressAndReleaseOfRightAlt) {
    auto listener = listen(HotkeyKind::right_option);
    // Keycode 38 is tapped first. It gives no event, which is why exactly two events are expected.
    key(38, "tap");  // a letter key is no modifier change
    key(X_ALT_R, "down");
    key(X_ALT_R, "up");
    ASSERT_TRUE(seen->wait_events(2));
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->calls, "PR");
    EXPECT_EQ(seen->events.size(), 2u);
}

TEST_F(X11EventTapTest, ModifiersHeldBeforeStartCount) {
    // The helper holds right Alt before the tap starts. The first event then shows right Alt as
    // already held, so the tap must read the state at start.
    voxlet_test::HelperProcess held({voxlet_test::support_program("xtest_key"), std::to_string(X_ALT_R), "hold"});
    auto listener = listen(HotkeyKind::right_opt_shift);
    key(X_SHIFT_R, "down");
    ASSERT_TRUE(seen->wait_events(1));
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->calls, "T");
    EXPECT_EQ(seen->events[0], (ModifierChange{RSHIFT, {RALT, RSHIFT}}));
}

TEST_F(X11EventTapTest, HoldModeKeyStaysHeldThroughThePastesOwnKeys) {
    // The user holds right Alt for the next dictation while the last one is pasted: the paste
    // releases the held modifiers and posts Control+V, none of which is the user's.
    auto listener = listen(HotkeyKind::right_option);
    // Kept in an optional so that `held.reset()` can end the hold partway through the test.
    std::optional<voxlet_test::HelperProcess> held;
    held.emplace(std::vector<std::string>{voxlet_test::support_program("xtest_key"), std::to_string(X_ALT_R), "hold"});
    ASSERT_TRUE(seen->wait_events(1));
    // The paste releases and re-posts modifiers and posts Control+V. Three events are expected in
    // total, so none of the paste's own keys may appear as an event.
    system_key_poster().post_paste(Chord{});
    // A key of the user's after the paste: every event the paste caused has been handled by then.
    key(X_SHIFT_L, "tap");
    ASSERT_TRUE(seen->wait_events(3));
    {
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->calls, "P") << "the paste's release of right Alt is not the user's";
        const std::vector<ModifierChange> expected = {
            {RALT, {RALT}}, {ModifierKey::left_shift, {RALT, ModifierKey::left_shift}}, {ModifierKey::left_shift, {RALT}}};
        EXPECT_EQ(seen->events, expected);
    }
    held.reset();  // the user lets go
    // The fourth event is right Alt going up once the helper ends. This is the release that should
    // give the 'R'.
    ASSERT_TRUE(seen->wait_events(4)) << "the user's own release is seen";
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->calls, "PR");
}

TEST(X11EventTapNoDisplay, StartFailsSayingThereIsNoDisplayAndNamesWayland) {
    // These environment changes stay in effect for the rest of the test process.
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // The X11 tap chosen in a Wayland session (VOXLET_BACKEND=x11).
    HotkeyListener listener(
        HotkeyKind::right_opt_shift, nullptr, nullptr, [] {}, make_x11_event_tap());
    // The captured stderr is checked later for a hint naming Wayland.
    testing::internal::CaptureStderr();
    const auto begin = std::chrono::steady_clock::now();
    try {
        listener.start();
        ADD_FAILURE() << "start() returned without a display";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), X_DISPLAY_MISSING);
    }
    // `start()` must fail within 5 s rather than hang looking for a display.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Wayland"), std::string::npos) << err;
}
