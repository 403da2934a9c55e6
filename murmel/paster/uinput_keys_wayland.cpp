// The paste keystroke through uinput: one virtual keyboard, created on the first paste.

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <ranges>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "murmel/paster/evdev_codes.h"
#include "murmel/paster/uinput_keys.h"

namespace murmel {
namespace {

constexpr std::array<const char*, 2> UINPUT_PATHS = {"/dev/uinput", "/dev/input/uinput"};
constexpr const char* DEVICE_NAME = "Voxlet virtual keyboard";

// The compositor learns of a new input device from udev and opens it a moment later; key events
// written before that reach nobody. Waited once, after the device is created.
constexpr std::chrono::milliseconds DEVICE_SETTLE{200};

input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

std::vector<input_event> paste_events(const Chord& chord) {
    const auto key = evdev_key_code(chord.key);
    if (!key) throw std::runtime_error("нет кода клавиши для " + chord.to_string());
    std::vector<input_event> events;
    const auto change = [&](std::uint16_t code, std::int32_t value, bool report) {
        events.push_back(record(EV_KEY, code, value));
        if (report) events.push_back(record(EV_SYN, SYN_REPORT, 0));
    };
    // Modifiers are released first. The kernel passes on only the releases of keys this device
    // holds, so this ends what an interrupted paste left down; keys the user holds on the
    // physical keyboard belong to another device and stay as they are.
    for (const std::uint16_t code : EVDEV_MODIFIER_KEYS) change(code, 0, false);
    events.push_back(record(EV_SYN, SYN_REPORT, 0));
    const auto modifiers = evdev_modifier_codes(chord.modifiers);
    for (const auto code : modifiers) change(code, 1, true);
    change(*key, 1, true);
    change(*key, 0, true);
    for (const auto code : std::views::reverse(modifiers)) change(code, 0, true);
    return events;
}

void write_events(int fd, const std::vector<input_event>& events) {
    const auto* bytes = reinterpret_cast<const char*>(events.data());
    std::size_t left = events.size() * sizeof(input_event);
    while (left > 0) {
        const ssize_t n = write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::runtime_error(std::string("виртуальная клавиатура uinput не приняла нажатие: ") +
                                     std::strerror(n < 0 ? errno : EIO));
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
}

int open_uinput() {
    for (const char* path : UINPUT_PATHS) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Creates the virtual keyboard on the open uinput descriptor `fd`.
void create_keyboard(int fd) {
    const auto fail = [](const char* step) {
        throw std::runtime_error(std::string("не удалось создать виртуальную клавиатуру uinput (") + step +
                                 "): " + std::strerror(errno));
    };
    if (ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0) fail("UI_SET_EVBIT");
    // Every keyboard key, below the mouse and joystick buttons: whatever key a chord names is
    // among them, and the device still looks like a plain keyboard to the compositor.
    for (int code = KEY_ESC; code < BTN_MISC; ++code)
        if (ioctl(fd, UI_SET_KEYBIT, code) < 0) fail("UI_SET_KEYBIT");
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;  // the pid.codes vendor id for open projects
    setup.id.product = 0x0001;
    std::strncpy(setup.name, DEVICE_NAME, UINPUT_MAX_NAME_SIZE - 1);
    if (ioctl(fd, UI_DEV_SETUP, &setup) < 0) fail("UI_DEV_SETUP");
    if (ioctl(fd, UI_DEV_CREATE) < 0) fail("UI_DEV_CREATE");
}

// Owns the virtual keyboard; post_paste may come from any thread, one at a time.
class UinputKeyPoster final : public KeyPoster {
public:
    UinputKeyPoster() = default;
    ~UinputKeyPoster() override {
        if (_fd < 0) return;
        ioctl(_fd, UI_DEV_DESTROY);
        close(_fd);
    }
    UinputKeyPoster(const UinputKeyPoster&) = delete;
    UinputKeyPoster& operator=(const UinputKeyPoster&) = delete;

    std::optional<WindowClass> focused_window_class() override { return std::nullopt; }

    void post_paste(const Chord& chord) override {
        const auto events = paste_events(chord);
        std::lock_guard lock(_mutex);
        if (_fd < 0) {
            const int fd = open_uinput();
            if (fd < 0) throw std::runtime_error("нет доступа на запись к /dev/uinput");
            try {
                create_keyboard(fd);
            } catch (...) {
                close(fd);
                throw;
            }
            _fd = fd;
            std::this_thread::sleep_for(DEVICE_SETTLE);
        }
        write_events(_fd, events);
    }

private:
    std::mutex _mutex;
    int _fd = -1;
};

}  // namespace

bool uinput_writable() {
    const int fd = open_uinput();
    if (fd < 0) return false;
    close(fd);
    return true;
}

KeyPoster& uinput_key_poster() {
    static UinputKeyPoster poster;
    return poster;
}

void write_paste_events(int fd, const Chord& chord) { write_events(fd, paste_events(chord)); }

}  // namespace murmel
