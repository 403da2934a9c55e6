// The uinput paste keystroke: the records written to the device, read back through a pipe.
#include "murmel/paster/uinput_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace murmel;

namespace {

// One record as the device reads it; the kernel stamps the time itself.
struct Event {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    friend bool operator==(const Event&, const Event&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Event& e) {
        return out << '{' << e.type << ',' << e.code << ',' << e.value << '}';
    }
};

using Events = std::vector<Event>;

Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr Event SYN{EV_SYN, SYN_REPORT, 0};

// Every modifier key released, in one report.
Events release_modifiers() {
    Events events;
    for (std::uint16_t code : {KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTALT,
                               KEY_RIGHTALT, KEY_LEFTMETA, KEY_RIGHTMETA})
        events.push_back({EV_KEY, code, 0});
    events.push_back(SYN);
    return events;
}
Events press(std::uint16_t code) { return {{EV_KEY, code, 1}, SYN}; }
Events release(std::uint16_t code) { return {{EV_KEY, code, 0}, SYN}; }

// A pipe standing in for the device: write end for the poster, records read back.
class Device {
public:
    Device() {
        if (pipe2(_fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    }
    ~Device() {
        for (int fd : _fds) close(fd);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int fd() const { return _fds[1]; }
    int read_end() const { return _fds[0]; }
    // Everything written so far; fails the test on a partial record.
    Events written() const {
        std::string bytes;
        std::array<char, 4096> buffer{};
        for (ssize_t n = 0; (n = read(_fds[0], buffer.data(), buffer.size())) > 0;)
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        EXPECT_EQ(bytes.size() % sizeof(input_event), 0u);
        Events events;
        for (std::size_t at = 0; at + sizeof(input_event) <= bytes.size(); at += sizeof(input_event)) {
            input_event e{};
            std::memcpy(&e, bytes.data() + at, sizeof e);
            events.push_back({e.type, e.code, e.value});
        }
        return events;
    }

private:
    std::array<int, 2> _fds{-1, -1};
};

}  // namespace

TEST(UinputKeys, WritesModifiersReleasedThenTheChord) {
    struct Case {
        Chord chord;
        Events expected;
    };
    const std::vector<Case> cases = {
        {{MOD_CTRL, "v"},
         release_modifiers() + press(KEY_LEFTCTRL) + press(KEY_V) + release(KEY_V) + release(KEY_LEFTCTRL)},
        {{MOD_CTRL | MOD_SHIFT, "v"},
         release_modifiers() + press(KEY_LEFTCTRL) + press(KEY_LEFTSHIFT) + press(KEY_V) + release(KEY_V) +
             release(KEY_LEFTSHIFT) + release(KEY_LEFTCTRL)},
        {{MOD_SHIFT, "insert"},
         release_modifiers() + press(KEY_LEFTSHIFT) + press(KEY_INSERT) + release(KEY_INSERT) +
             release(KEY_LEFTSHIFT)},
        {{MOD_CTRL | MOD_ALT | MOD_SUPER, "y"},
         release_modifiers() + press(KEY_LEFTCTRL) + press(KEY_LEFTALT) + press(KEY_LEFTMETA) + press(KEY_Y) +
             release(KEY_Y) + release(KEY_LEFTMETA) + release(KEY_LEFTALT) + release(KEY_LEFTCTRL)},
        {{0, "f5"}, release_modifiers() + press(KEY_F5) + release(KEY_F5)},
    };
    for (const auto& c : cases) {
        Device device;
        write_paste_events(device.fd(), c.chord);
        EXPECT_EQ(device.written(), c.expected) << c.chord.to_string();
    }
}

TEST(UinputKeys, FailuresThrowAndAnUnknownKeyWritesNothing) {
    Device device;
    EXPECT_THROW(write_paste_events(device.fd(), Chord{MOD_CTRL, "pause"}), std::runtime_error);
    EXPECT_TRUE(device.written().empty());
    // A descriptor that refuses writes, as a device gone away would.
    EXPECT_THROW(write_paste_events(device.read_end(), Chord{MOD_CTRL, "v"}), std::runtime_error);
}

TEST(UinputKeys, ThePosterWithoutUinputSaysSo) {
    KeyPoster& poster = uinput_key_poster();
    EXPECT_EQ(poster.focused_window_class(), std::nullopt);
    // The build machines have no /dev/uinput; where it is writable, a real device would be made.
    if (uinput_writable()) GTEST_SKIP() << "/dev/uinput is writable here";
    try {
        poster.post_paste(Chord{MOD_CTRL, "v"});
        ADD_FAILURE() << "post_paste returned without /dev/uinput";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/uinput"), std::string::npos) << e.what();
    }
}
