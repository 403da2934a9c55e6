#pragma once
// Starts the virtual microphone (scripts/mic-rig.sh) for one test and stops it afterwards; its
// environment is exported into this process, so it must come up before the audio library is
// initialised.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

namespace murmel::test {

inline std::string mic_rig_script() { return std::string(VOXLET_TEST_SOURCE_DIR) + "/scripts/mic-rig.sh"; }

// Runs a shell command and returns its standard output; throws when it fails.
inline std::string run_command(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
    return out;
}

class MicRig {
public:
    MicRig() {
        // start prints: export NAME=VALUE NAME=VALUE … (values without spaces)
        // The rig stops by itself should this process die before the destructor runs.
        std::istringstream words(run_command("VOXLET_MIC_RIG_OWNER=" + std::to_string(::getpid()) +
                                             " bash '" + mic_rig_script() + "' start"));
        std::string word;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq == std::string::npos) continue;
            ::setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
        }
        if (!std::getenv("VOXLET_MIC_RIG")) throw std::runtime_error("mic-rig.sh start printed no rig");
    }
    ~MicRig() { std::system(("bash '" + mic_rig_script() + "' stop").c_str()); }
    MicRig(const MicRig&) = delete;
    MicRig& operator=(const MicRig&) = delete;

    /// Plays an audio file into the microphone; returns once it has been played.
    void play(const std::string& file) { run_command("bash '" + mic_rig_script() + "' play '" + file + "'"); }
    /// Writes Russian speech as a 16 kHz mono 16-bit WAV file.
    void render(const std::string& text, const std::string& out) {
        run_command("bash '" + mic_rig_script() + "' render '" + text + "' '" + out + "'");
    }
};

// Collects what is written to standard error (the descriptor) while it lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        restore();
        if (file_) std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /// Restores standard error and returns what was written meanwhile.
    std::string restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char buffer[4096];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file_)) text_.append(buffer, n);
        }
        return text_;
    }

private:
    FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

}  // namespace murmel::test
