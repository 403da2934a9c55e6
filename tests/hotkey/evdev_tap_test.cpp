// The evdev tap over pipes: struct input_event streams as a keyboard's device sends them, through
// the tap's reading loop, the modifier state and the detection table.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "murmel/hotkey/evdev_tap.h"
#include "murmel/hotkey/hotkey_listener.h"

using namespace murmel;
using namespace std::chrono_literals;
using enum HotkeyKind;

namespace {

using Stream = std::vector<input_event>;

Stream operator+(Stream a, const Stream& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

// A key and the scan code a USB keyboard reports before it (EV_MSC MSC_SCAN).
struct Key {
    std::uint16_t code;
    std::int32_t scan;
};
constexpr Key RALT{KEY_RIGHTALT, 0x700e6};
constexpr Key LALT{KEY_LEFTALT, 0x700e2};
constexpr Key RSHIFT{KEY_RIGHTSHIFT, 0x700e5};
constexpr Key LSHIFT{KEY_LEFTSHIFT, 0x700e1};
constexpr Key LCTRL{KEY_LEFTCTRL, 0x700e0};
constexpr Key A{KEY_A, 0x70004};

Stream down(Key k) {
    return {record(EV_MSC, MSC_SCAN, k.scan), record(EV_KEY, k.code, 1), record(EV_SYN, SYN_REPORT, 0)};
}
Stream up(Key k) {
    return {record(EV_MSC, MSC_SCAN, k.scan), record(EV_KEY, k.code, 0), record(EV_SYN, SYN_REPORT, 0)};
}
// The kernel's auto-repeat: no scan code.
Stream repeat(Key k) { return {record(EV_KEY, k.code, 2), record(EV_SYN, SYN_REPORT, 0)}; }
// The kernel's queue overflowed; the frame up to the next report is incomplete.
Stream dropped(const Stream& rest_of_frame = {}) {
    return Stream{record(EV_SYN, SYN_DROPPED, 0)} + rest_of_frame + Stream{record(EV_SYN, SYN_REPORT, 0)};
}

// What the listener called and the changes the tap delivered, shared with the listener thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    std::string calls;  // P = on_press, R = on_release, T = on_toggle
    std::size_t changes = 0;
    bool finished = false;  // run() returned

    void call(char c) {
        std::lock_guard lock(mutex);
        calls += c;
        cv.notify_all();
    }
    template <class Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return pred(*this); });
    }
    std::string calls_now() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The evdev tap, counting the changes it delivers and telling when run() returns.
class ObservedTap : public EventTap {
public:
    ObservedTap(std::shared_ptr<Seen> seen, std::unique_ptr<EventTap> inner)
        : _seen(std::move(seen)), _inner(std::move(inner)) {}
    void run(Handler handler, std::function<void(const std::string&)> ready) override {
        _inner->run(
            [this, handler](const ModifierChange& e) {
                handler(e);
                std::lock_guard lock(_seen->mutex);
                ++_seen->changes;
                _seen->cv.notify_all();
            },
            std::move(ready));
        std::lock_guard lock(_seen->mutex);
        _seen->finished = true;
        _seen->cv.notify_all();
    }
    void stop() override { _inner->stop(); }

private:
    std::shared_ptr<Seen> _seen;
    std::unique_ptr<EventTap> _inner;
};

// A listener on `devices` pipes; the tap owns their read ends, the test writes the others.
class Keyboards {
public:
    Keyboards(HotkeyKind kind, std::size_t devices) {
        std::vector<int> readers;
        for (std::size_t i = 0; i < devices; ++i) {
            std::array<int, 2> fds{};
            if (pipe(fds.data()) != 0) throw std::runtime_error("pipe");
            readers.push_back(fds[0]);
            _writers.push_back(fds[1]);
        }
        listener = std::make_unique<HotkeyListener>(
            kind, [s = seen] { s->call('P'); }, [s = seen] { s->call('R'); }, [s = seen] { s->call('T'); },
            std::make_unique<ObservedTap>(seen, make_evdev_tap_for(readers)));
        listener->start();
    }
    ~Keyboards() {
        for (int fd : _writers)
            if (fd >= 0) close(fd);
    }
    Keyboards(const Keyboards&) = delete;
    Keyboards& operator=(const Keyboards&) = delete;

    // Writes the stream's records in writes of `chunk` bytes (0: one write).
    void send(std::size_t device, const Stream& stream, std::size_t chunk = 0) {
        const auto* bytes = reinterpret_cast<const char*>(stream.data());
        const std::size_t size = stream.size() * sizeof(input_event);
        if (chunk == 0) chunk = size;
        for (std::size_t at = 0; at < size; at += chunk)
            ASSERT_EQ(write(_writers[device], bytes + at, std::min(chunk, size - at)),
                      static_cast<ssize_t>(std::min(chunk, size - at)));
    }
    // Sends the stream, then a tap of left Control that the hotkeys here ignore, and waits until
    // the tap has delivered that: everything before it on this device has been handled.
    void send_and_settle(std::size_t device, const Stream& stream) {
        std::size_t before = 0;
        {
            std::lock_guard lock(seen->mutex);
            before = seen->changes;
        }
        send(device, stream + down(LCTRL) + up(LCTRL));
        ASSERT_TRUE(seen->wait([&](Seen& s) { return s.changes >= before + 2; }));
    }
    // Closes the device's pipe: the tap drops it.
    void unplug(std::size_t device) {
        close(_writers[device]);
        _writers[device] = -1;
    }

    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::unique_ptr<HotkeyListener> listener;

private:
    std::vector<int> _writers;
};

struct Case {
    const char* name;
    HotkeyKind kind;
    Stream stream;
    const char* expected;  // the calls, once the pipe is closed (which releases what is held)
    std::size_t chunk = 0;
};

}  // namespace

TEST(EvdevTap, EventStreamsGiveTheExpectedCallbacks) {
    const std::vector<Case> cases = {
        {"right Alt tapped", right_option, down(RALT) + up(RALT), "PR"},
        {"right Alt held through key repeats", right_option,
         down(RALT) + repeat(RALT) + repeat(RALT) + repeat(RALT) + up(RALT), "PR"},
        {"a repeat alone is no press", right_option, repeat(RALT), ""},
        {"a letter typed while right Alt is held", right_option,
         down(RALT) + down(A) + repeat(A) + up(A) + up(RALT), "PR"},
        {"left Alt is not the hotkey", right_option, down(LALT) + up(LALT), ""},
        {"right Alt released while left Alt is down", right_option,
         down(LALT) + down(RALT) + up(RALT) + up(LALT), "PP"},
        {"right Alt with right Shift", right_opt_shift, down(RALT) + down(RSHIFT) + up(RSHIFT) + up(RALT),
         "T"},
        {"right Shift twice while right Alt stays down", right_opt_shift,
         down(RALT) + down(RSHIFT) + up(RSHIFT) + down(RSHIFT) + up(RSHIFT) + up(RALT), "TT"},
        {"right Shift first, with repeats", right_opt_shift,
         down(RSHIFT) + repeat(RSHIFT) + down(RALT) + repeat(RALT) + up(RALT) + up(RSHIFT), "T"},
        {"right Alt with left Shift", right_opt_shift, down(RALT) + down(LSHIFT) + up(LSHIFT) + up(RALT), ""},
        {"Control and Shift are not the combination", right_opt_shift,
         down(LCTRL) + down(LSHIFT) + up(LSHIFT) + up(LCTRL), ""},
        {"records split across writes", right_option, down(RALT) + repeat(RALT) + up(RALT), "PR", 5},
        {"held when the device goes away", right_option, down(RALT), "PR"},
        // After SYN_DROPPED the rest of the frame is ignored and the state is read again; a pipe
        // cannot tell it, so its keys count as up.
        {"SYN_DROPPED while right Alt is held", right_option, down(RALT) + dropped() + down(RALT), "PRPR"},
        {"a press in the broken frame is ignored", right_option,
         dropped({record(EV_KEY, KEY_RIGHTALT, 1)}) + up(RALT), ""},
        {"events after the broken frame count again", right_option,
         dropped({record(EV_KEY, KEY_RIGHTALT, 1)}) + down(RALT) + up(RALT), "PR"},
    };
    for (const auto& c : cases) {
        Keyboards keyboards(c.kind, 1);
        keyboards.send(0, c.stream, c.chunk);
        keyboards.unplug(0);
        ASSERT_TRUE(keyboards.seen->wait([](Seen& s) { return s.finished; })) << c.name;
        EXPECT_EQ(keyboards.seen->calls_now(), c.expected) << c.name;
    }
}

TEST(EvdevTap, TwoKeyboardsShareTheHeldKeys) {
    Keyboards keyboards(right_option, 2);
    const std::vector<std::pair<std::size_t, Stream>> steps = {
        {0, down(RALT)}, {1, down(RALT)},
        {0, up(RALT)},  // the other keyboard still holds right Alt
        {1, up(RALT)},   {1, down(RALT) + repeat(RALT)},
    };
    const std::vector<std::string> expected = {"P", "P", "P", "PR", "PRP"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        keyboards.send_and_settle(steps[i].first, steps[i].second);
        // A call may still be on its way from the listener thread on a loaded machine; an extra
        // call shows in the next step.
        EXPECT_TRUE(keyboards.seen->wait([&](Seen& s) { return s.calls == expected[i]; }))
            << "step " << i << ": " << keyboards.seen->calls_now();
    }
    // The second keyboard goes away holding right Alt: released; the first one still works.
    keyboards.unplug(1);
    ASSERT_TRUE(keyboards.seen->wait([](Seen& s) { return s.calls == "PRPR"; }))
        << keyboards.seen->calls_now();
    keyboards.send_and_settle(0, down(RALT) + up(RALT));
    EXPECT_TRUE(keyboards.seen->wait([](Seen& s) { return s.calls == "PRPRPR"; })) << keyboards.seen->calls_now();
    std::lock_guard lock(keyboards.seen->mutex);
    EXPECT_FALSE(keyboards.seen->finished);
}

TEST(EvdevTap, StopEndsTheReadingLoop) {
    Keyboards keyboards(right_option, 2);
    keyboards.send_and_settle(0, down(RALT));
    auto seen = keyboards.seen;
    keyboards.listener.reset();  // asks the tap to stop; the pipes stay open
    EXPECT_TRUE(seen->wait([](Seen& s) { return s.finished; }));
    EXPECT_EQ(seen->calls_now(), "P");
}

namespace {

// The failure start() reports for the tap; empty when it starts.
std::string start_failure(std::unique_ptr<EventTap> tap) {
    HotkeyListener listener(right_option, nullptr, nullptr, nullptr, std::move(tap));
    try {
        listener.start();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(EvdevTap, WithoutAKeyboardStartFailsWithTheInputGroupText) {
    EXPECT_EQ(start_failure(make_evdev_tap_for({})), EVDEV_KEYBOARDS_UNREADABLE);
    // The real devices: where none is readable (as on the build machines, which have no
    // /dev/input), the probe and the tap agree.
    if (evdev_keyboards_readable()) GTEST_SKIP() << "a keyboard is readable here";
    EXPECT_EQ(start_failure(make_evdev_tap()), EVDEV_KEYBOARDS_UNREADABLE);
}
