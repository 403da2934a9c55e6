#pragma once
// Linux's two event taps; make_event_tap() picks one by the session.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "murmel/hotkey/hotkey_listener.h"

namespace murmel {

/// XInput2's raw key events on the X server of DISPLAY.
std::unique_ptr<EventTap> make_x11_event_tap();

/// A self-pipe that wakes a tap's poll() when stop() is called; fds[0] is -1 when it could not
/// be made.
struct WakePipe {
    std::array<int, 2> fds{-1, -1};
    WakePipe() {
        if (pipe2(fds.data(), O_CLOEXEC) != 0) fds = {-1, -1};
    }
    ~WakePipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    /// Makes fds[0] readable; any thread.
    void wake() const {
        if (fds[1] < 0) return;
        const char byte = 1;
        [[maybe_unused]] const auto written = write(fds[1], &byte, 1);
    }
};

}  // namespace murmel
