// The evdev tap: raw struct input_event records from each keyboard's device node, read in a
// poll() loop on the listener thread. libevdev only tells keyboards from other devices.

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include <libevdev/libevdev.h>

#include "murmel/base/files.h"
#include "murmel/base/log.h"
#include "murmel/hotkey/evdev_tap.h"
#include "murmel/hotkey/event_tap_linux.h"
#include "murmel/hotkey/modifier_state.h"

namespace murmel {
namespace {

constexpr const char* INPUT_DIR = "/dev/input";

// X keycodes are evdev codes plus 8, the X server's lowest keycode.
constexpr int X_KEYCODE_OFFSET = 8;

using files::Fd;

// Whether evdev key `code` is one of the modifier keys ModifierState knows.
bool is_modifier(unsigned code) {
    return ModifierState{}.key(static_cast<int>(code) + X_KEYCODE_OFFSET, true).has_value();
}

// Whether the open device is a keyboard: it has keys, the A key or a modifier key among them
// (power buttons and mice have keys too, but neither of these).
bool is_keyboard(int fd) {
    libevdev* dev = nullptr;
    if (libevdev_new_from_fd(fd, &dev) != 0) return false;
    bool keyboard = false;
    if (libevdev_has_event_type(dev, EV_KEY)) {
        keyboard = libevdev_has_event_code(dev, EV_KEY, KEY_A) != 0;
        for (unsigned code = 0; !keyboard && code < KEY_CNT; ++code)
            keyboard = is_modifier(code) && libevdev_has_event_code(dev, EV_KEY, code) != 0;
    }
    libevdev_free(dev);
    return keyboard;
}

// The device nodes /dev/input/event*, in name order; none when the folder is missing.
std::vector<std::string> event_device_paths() {
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(INPUT_DIR, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("event", 0) == 0) paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// `path` opened for reading when it is a keyboard the user may read; invalid otherwise.
Fd open_keyboard(const std::string& path) {
    Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || !is_keyboard(fd.get())) return Fd{};
    return fd;
}

// One keyboard (or pipe) and the modifier keys held on it.
struct Device {
    Fd fd;
    std::string path;  // empty for a descriptor handed in
    ModifierState state;
    bool dropping = false;      // after SYN_DROPPED, until the next SYN_REPORT
    std::vector<char> partial;  // the start of an incomplete record (pipes only)
};

// run() and everything it reaches belong to the listener thread; stop() may come from any
// thread. Each device keeps its own modifier state, and a key counts as held while any keyboard
// holds it, so the keyboards do not release each other's keys.
class EvdevTap final : public EventTap {
public:
    EvdevTap() : _scan(true) {}
    explicit EvdevTap(const std::vector<int>& fds) : _scan(false) {
        for (int fd : fds) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            _devices.push_back(Device{Fd(fd), {}, {}, false, {}});
        }
    }

    void run(Handler handler, std::function<void(const std::string&)> ready) override {
        if (_wake.fds[0] < 0) return ready("hotkey: cannot create a wake pipe");
        if (_scan) {
            for (const auto& path : event_device_paths()) _add(path, nullptr);
            _inotify = Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            // Udev grants access after it creates the node, hence IN_ATTRIB as well.
            if (_inotify.valid() && inotify_add_watch(_inotify.get(), INPUT_DIR, IN_CREATE | IN_ATTRIB) < 0)
                _inotify = Fd{};
        }
        if (_devices.empty()) return ready(EVDEV_KEYBOARDS_UNREADABLE);
        // Modifiers already held when the tap starts count as down.
        for (auto& device : _devices) _sync(device, nullptr);
        ready("");

        std::vector<pollfd> fds;
        while (!_stopped.load()) {
            if (_devices.empty() && !_inotify.valid()) {
                log::error("hotkey: no keyboard is left to read; the hotkey stops");
                return;
            }
            fds.assign({pollfd{_wake.fds[0], POLLIN, 0}, pollfd{_inotify.get(), POLLIN, 0}});
            for (const auto& device : _devices) fds.push_back(pollfd{device.fd.get(), POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                log::error("hotkey: poll failed; the hotkey stops");
                return;
            }
            if (fds[0].revents != 0) return;
            // Devices first: the indexes of fds stay those of _devices until inotify adds one.
            std::vector<std::size_t> gone;
            for (std::size_t i = 0; i < _devices.size(); ++i)
                if (fds[i + 2].revents != 0 && !_read(_devices[i], handler)) gone.push_back(i);
            for (const std::size_t i : std::views::reverse(gone)) _drop(i, handler);
            if (fds[1].revents != 0) _on_inotify(handler);
        }
    }

    void stop() override {
        _stopped.store(true);
        _wake.wake();
    }

private:
    // Opens `path` when it is a readable keyboard not yet read; reports the keys it holds when
    // `handler` is given (a keyboard plugged in while the tap runs).
    void _add(const std::string& path, const Handler* handler) {
        for (const auto& device : _devices)
            if (device.path == path) return;
        Fd fd = open_keyboard(path);
        if (!fd.valid()) return;
        log::info("hotkey: reading keyboard %s", path.c_str());
        _devices.push_back(Device{std::move(fd), path, {}, false, {}});
        if (handler) _sync(_devices.back(), handler);
    }

    // Reads what `device` has; false when it is gone (ENODEV, or a pipe at its end).
    bool _read(Device& device, const Handler& handler) {
        constexpr std::size_t RECORD = sizeof(input_event);
        std::array<char, 64 * RECORD> buffer{};
        for (;;) {
            const std::size_t have = device.partial.size();
            std::copy(device.partial.begin(), device.partial.end(), buffer.begin());
            const ssize_t n = read(device.fd.get(), buffer.data() + have, buffer.size() - have);
            if (n == 0) return false;
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) return true;
                if (errno != ENODEV)
                    log::warn("hotkey: cannot read keyboard %s: %s", device.path.c_str(),
                              std::strerror(errno));
                return false;
            }
            const std::size_t total = have + static_cast<std::size_t>(n);
            const std::size_t whole = total / RECORD;
            for (std::size_t i = 0; i < whole; ++i) {
                input_event event{};
                std::memcpy(&event, buffer.data() + i * RECORD, RECORD);
                _event(device, event, handler);
            }
            device.partial.assign(buffer.begin() + static_cast<std::ptrdiff_t>(whole * RECORD),
                                  buffer.begin() + static_cast<std::ptrdiff_t>(total));
        }
    }

    void _event(Device& device, const input_event& event, const Handler& handler) {
        if (event.type == EV_SYN) {
            // The kernel's queue overflowed: what follows up to the next report is incomplete,
            // and the key state is read afresh after it.
            if (event.code == SYN_DROPPED) {
                device.dropping = true;
            } else if (event.code == SYN_REPORT && device.dropping) {
                device.dropping = false;
                _sync(device, &handler);
            }
            return;
        }
        if (device.dropping || event.type != EV_KEY || event.value == 2) return;  // 2: auto-repeat
        _key(device, event.code, event.value != 0, &handler);
    }

    // Sets the device's state to the keys the kernel says are down (none when it cannot tell,
    // as for a pipe: a modifier is never left stuck).
    void _sync(Device& device, const Handler* handler) {
        std::array<unsigned char, (KEY_CNT + 7) / 8> bits{};
        const bool known = ioctl(device.fd.get(), EVIOCGKEY(bits.size()), bits.data()) >= 0;
        for (unsigned code = 0; code < KEY_CNT; ++code) {
            const bool down = known && ((bits[code / 8] >> (code % 8)) & 1U) != 0;
            _key(device, code, down, handler);
        }
    }

    // Records a key change on `device` and reports it when it changes what all keyboards hold.
    void _key(Device& device, unsigned code, bool down, const Handler* handler) {
        const Modifiers before = _held();
        const auto change = device.state.key(static_cast<int>(code) + X_KEYCODE_OFFSET, down);
        if (!change || !change->key || !handler) return;
        const Modifiers after = _held();
        if (before.has(*change->key) != after.has(*change->key))
            (*handler)(ModifierChange{change->key, after});
    }

    // The modifier keys any keyboard holds.
    Modifiers _held() const {
        Modifiers held;
        for (unsigned k = 0; k <= static_cast<unsigned>(ModifierKey::fn); ++k) {
            const auto key = static_cast<ModifierKey>(k);
            for (const auto& device : _devices)
                if (device.state.held().has(key)) held = held.with(key);
        }
        return held;
    }

    // Removes a device that went away, releasing the keys it held.
    void _drop(std::size_t index, const Handler& handler) {
        Device& device = _devices[index];
        log::info("hotkey: keyboard %s is gone", device.path.empty() ? "(descriptor)" : device.path.c_str());
        for (unsigned code = 0; code < KEY_CNT; ++code) _key(device, code, false, &handler);
        _devices.erase(_devices.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // New or newly readable device nodes join the tap.
    void _on_inotify(const Handler& handler) {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t n = read(_inotify.get(), buffer.data(), buffer.size());
            if (n <= 0) return;
            for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
                inotify_event header{};
                std::memcpy(&header, buffer.data() + at, sizeof header);
                const char* name = buffer.data() + at + sizeof(inotify_event);
                if ((header.mask & IN_Q_OVERFLOW) != 0) {
                    for (const auto& path : event_device_paths()) _add(path, &handler);
                } else if (header.len > 0 && std::strncmp(name, "event", 5) == 0) {
                    _add(std::string(INPUT_DIR) + "/" + name, &handler);
                }
                at += sizeof(inotify_event) + header.len;
            }
        }
    }

    const bool _scan;
    std::vector<Device> _devices;
    Fd _inotify;
    WakePipe _wake;
    std::atomic<bool> _stopped{false};
};

}  // namespace

std::unique_ptr<EventTap> make_evdev_tap() { return std::make_unique<EvdevTap>(); }

std::unique_ptr<EventTap> make_evdev_tap_for(const std::vector<int>& fds) {
    return std::make_unique<EvdevTap>(fds);
}

bool evdev_keyboards_readable() {
    for (const auto& path : event_device_paths())
        if (open_keyboard(path).valid()) return true;
    return false;
}

}  // namespace murmel
