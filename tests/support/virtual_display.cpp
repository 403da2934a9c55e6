/*
 * Starts Xvfb for a test and points DISPLAY at it, runs helper programs that signal readiness with
 * a first line of output, and runs programs to completion. Every child is started through spawn(),
 * which searches PATH and passes this process's environment. VirtualDisplay learns its display
 * number through Xvfb's -displayfd pipe and restores the old DISPLAY when destroyed. HelperProcess
 * gives its child a stdin pipe whose closing tells it to end, and waits for the child in its
 * destructor.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace voxlet_test {
namespace {

// Returns -1 when posix_spawnp fails; args[0] is looked up on PATH.
pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // A listener thread is detached and may still hold its X connection when the server is torn
    // down at the end of a test; its last write must fail with EPIPE, not kill the test process.
    signal(SIGPIPE, SIG_IGN);
    if (const char* previous = std::getenv("DISPLAY")) {
        _previous = previous;
        _had_previous = true;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of other children; the dup2 onto descriptor 3 gives Xvfb
    // the one inheritable copy.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    _pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                 &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (_pid < 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // Reads one byte at a time until a newline, end of file or 10 s without data; "99\n" would
    // give the name ":99".
    while (poll(&pfd, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    _name = ":" + number;
    setenv("DISPLAY", _name.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
    if (_had_previous)
        setenv("DISPLAY", _previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// The child's descriptor 0 is in[0] and the parent keeps in[1]; closing in[1] gives the child end
// of file, which grab_keyboard and paste_target take as their cue to end.
HelperProcess::HelperProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    _pid = spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    _stdin = in[1];
    std::string line;
    pollfd pfd{out[0], POLLIN, 0};
    // Waits up to 5 s for each byte of the first line, such as "grabbed" or "ready"; only a
    // non-empty line is required, not any particular text.
    while (_pid > 0 && poll(&pfd, 1, 5000) > 0) {
        char c = 0;
        if (read(out[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    close(out[0]);
    if (line.empty()) {
        this->~HelperProcess();
        throw std::runtime_error("helper did not start: " + argv.front());
    }
}

// Closes the child's stdin before waiting, so a helper that ends on end of file lets waitpid
// return.
HelperProcess::~HelperProcess() {
    if (_stdin >= 0) close(_stdin);
    _stdin = -1;
    if (_pid > 0) waitpid(_pid, nullptr, 0);
    _pid = -1;
}

// Gives the exit status, or -1 when spawning or waiting fails or the child was killed by a signal.
int run_program(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv, nullptr);
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// support_program("paste_target") gives VOXLET_TEST_BINARY_DIR followed by
// "/tests/support/paste_target".
std::string support_program(const std::string& name) {
    return std::string(VOXLET_TEST_BINARY_DIR) + "/tests/support/" + name;
}

}  // namespace voxlet_test
