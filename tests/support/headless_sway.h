#pragma once
// A private headless Wayland compositor for one test process: sway on the headless wlroots
// backend with no input devices, in a runtime folder of its own; WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR point at it while the object lives. Owned by the test's main thread.
//
// sway refuses to run as root, so under root it runs as `nobody` (its folder is given to that
// user; root's clients still reach the socket).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace voxlet_test {

class HeadlessSway {
public:
    /// Starts sway with one headless output and waits (at most 10 s) for its socket; throws
    /// std::runtime_error when it cannot.
    HeadlessSway();
    /// Stops sway (and waits for it), restoring the previous environment and removing the folder.
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    /// The socket name, e.g. "wayland-1".
    const std::string& socket() const { return _socket; }
    /// The runtime folder holding the socket, the config and sway's log.
    const std::filesystem::path& runtime_dir() const { return _dir; }
    /// sway's log so far (for a failed test's message).
    std::string log() const;

private:
    void _stop();

    pid_t _pid = -1;
    std::filesystem::path _dir;
    std::string _socket;
    std::optional<std::string> _previous_display, _previous_runtime, _previous_x;
};

}  // namespace voxlet_test
