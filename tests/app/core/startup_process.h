#pragma once
// Starting real processes from tests: run one to its end with its output captured, or spawn one
// that keeps running and reap it later.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace murmel::testing {

struct EnvChange {
    std::string name;
    std::optional<std::string> value;  ///< nullopt: unset
};

struct Finished {
    int exit_code = -1;  ///< -1 when ended by a signal
    std::string out, err;
};

namespace detail {
[[noreturn]] inline void exec_child(const std::vector<std::string>& argv, const std::vector<EnvChange>& env) {
    for (const auto& e : env) {
        if (e.value)
            setenv(e.name.c_str(), e.value->c_str(), 1);
        else
            unsetenv(e.name.c_str());
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}
}  // namespace detail

/// Runs argv (argv[0] is the file started) to its end, capturing standard output and error.
inline Finished run_process(const std::vector<std::string>& argv, const std::vector<EnvChange>& env = {}) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        detail::exec_child(argv, env);
    }
    close(out[1]);
    close(err[1]);
    Finished f;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&f.out, &f.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

/// A process that keeps running; killed and reaped when the object goes, unless reaped before.
class Child {
public:
    /// Starts argv and waits for its first line on standard output (its "ready").
    explicit Child(const std::vector<std::string>& argv) {
        int out[2];
        if (pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            dup2(out[1], 1);
            detail::exec_child(argv, {});
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line != "ready") throw std::runtime_error("child did not start: " + line);
    }
    ~Child() {
        if (reaped_) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    /// Waits for the end; returns the signal that ended it (0 when it exited).
    int wait_for_signal() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    /// True while the process runs (a zombie counts as ended).
    bool running() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto paren = text.rfind(')');
        return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace murmel::testing
