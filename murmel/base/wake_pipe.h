#pragma once
// A self-pipe that wakes a thread waiting in poll(): stop requests, new work. Linux only (pipe2).

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace murmel {

/// Both ends non-blocking and close-on-exec; fds[0] is -1 when the pipe could not be made.
struct WakePipe {
    std::array<int, 2> fds{-1, -1};
    WakePipe() {
        if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) fds = {-1, -1};
    }
    ~WakePipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    bool valid() const { return fds[0] >= 0; }
    /// Makes fds[0] readable; any thread. A full pipe is readable already.
    void wake() const {
        if (fds[1] < 0) return;
        const char byte = 1;
        [[maybe_unused]] const auto written = write(fds[1], &byte, 1);
    }
    /// Reads every wake-up so far, so that the next poll() waits again.
    void drain() const {
        char bytes[64];
        while (fds[0] >= 0 && read(fds[0], bytes, sizeof bytes) > 0) {
        }
    }
};

}  // namespace murmel
