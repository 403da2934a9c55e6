#pragma once
// Small helpers of the desktop tests: polling for a condition and a shell command's output.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace murmel::testing {

/// Polls `done` every 10 ms until it holds or `timeout` passes; returns `done()`.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

/// Standard output of a shell command.
inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace murmel::testing
