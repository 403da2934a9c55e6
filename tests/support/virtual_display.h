#pragma once
// A private virtual X server for one test process: Xvfb on a free display number (chosen by Xvfb
// itself), DISPLAY pointed at it while the object lives. Owned by the test's main thread.

#include <sys/types.h>

#include <string>
#include <vector>

namespace voxlet_test {

class VirtualDisplay {
public:
    /// Starts Xvfb 800x600x24 and exports DISPLAY; throws std::runtime_error when it cannot.
    VirtualDisplay();
    /// Stops the server (and waits for it), restoring the previous DISPLAY.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// The display name, e.g. ":12".
    const std::string& name() const { return _name; }

private:
    pid_t _pid = -1;
    std::string _name;
    std::string _previous;
    bool _had_previous = false;
};

/// A helper program that runs while the object lives: started with a pipe on its standard input,
/// ready once it printed its first line (e.g. "held", "grabbed"); ended by closing that pipe.
class HelperProcess {
public:
    /// Starts `argv` and waits (at most 5 s) for its first line; throws std::runtime_error when it
    /// exits or prints nothing.
    explicit HelperProcess(const std::vector<std::string>& argv);
    /// Closes its standard input and waits for it to end.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

private:
    pid_t _pid = -1;
    int _stdin = -1;
};

/// Runs a program (argv[0] is searched on PATH), waits for it and returns its exit status, or -1.
int run_program(const std::vector<std::string>& argv);

/// The path of a helper built in tests/support.
std::string support_program(const std::string& name);

}  // namespace voxlet_test
