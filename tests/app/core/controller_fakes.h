#pragma once
// Fakes of the shell interfaces that write one trace of everything the program shows or does,
// so a test compares the whole visible behaviour in order.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "murmel/app/core/shell.h"

namespace murmel::testing {

class Trace {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

/// Both clocks: time that passes moves both; a step of the system clock (a time sync, a manual
/// change) moves the wall clock alone.
class FakeClock final : public Clock {
public:
    Monotonic::time_point now() const override { return steady_; }
    Wall::time_point wall() const override { return wall_; }
    /// `seconds` pass.
    void advance(double seconds) {
        steady_ += span<Monotonic::duration>(seconds);
        wall_ += span<Wall::duration>(seconds);
    }
    /// The system clock is set `seconds` ahead (back when negative).
    void step_wall(double seconds) { wall_ += span<Wall::duration>(seconds); }
    /// The system clock is set to `seconds` since the epoch.
    void set_wall(double seconds) { wall_ = Wall::time_point{} + span<Wall::duration>(seconds); }
    double wall_seconds() const { return epoch_seconds(wall_); }

private:
    template <class D>
    static D span(double seconds) {
        return std::chrono::round<D>(std::chrono::duration<double>(seconds));
    }
    Monotonic::time_point steady_ = Monotonic::time_point{} + std::chrono::hours(100);
    Wall::time_point wall_ = Wall::time_point{} + std::chrono::seconds(1'000'000);
};

class FakeSettings final : public SettingsView {
public:
    /// The settings table's defaults with the entries of `values` (config.yaml names) on top.
    Config config() const override { return Config(Value(values)); }
    Map values;
};

inline std::string name_of(IndicatorState state) {
    switch (state) {
        case IndicatorState::idle: return "idle";
        case IndicatorState::recording: return "recording";
        case IndicatorState::recording_silent: return "recording-silent";
        case IndicatorState::processing: return "processing";
        case IndicatorState::error: return "error";
    }
    return "?";
}

inline std::string name_of(Sound sound) {
    switch (sound) {
        case Sound::start: return "start";
        case Sound::stop: return "stop";
        case Sound::done: return "done";
        case Sound::error: return "error";
    }
    return "?";
}

/// Traces the status item as "title STATE" ("title STATE nameless" without the product name),
/// the indicator as "pill STATE" or "pill STATE Ns", sounds as "sound NAME".
class FakeShell final : public Shell, public Sounds, public Indicator {
public:
    explicit FakeShell(Trace& trace) : trace_(trace) {}
    void show_state(IndicatorState state, bool named) override {
        trace_.add("title " + name_of(state) + (named ? "" : " nameless"));
    }
    void set_last_title(const std::string& title) override { trace_.add("last " + title); }
    void notify(const std::string& text) override { trace_.add("notify " + text); }
    void alert(const std::string& title, const std::string& text) override {
        trace_.add("alert " + title + ": " + text);
    }
    void play(Sound sound) override { trace_.add("sound " + name_of(sound)); }
    void show_state(IndicatorState state, std::optional<std::chrono::seconds> elapsed) override {
        trace_.add("pill " + name_of(state) + (elapsed ? " " + std::to_string(elapsed->count()) + "s" : ""));
    }

private:
    Trace& trace_;
};

/// A recorder that records nothing: start() opens unless told to fail, end() hands back
/// `bytes` bytes of samples once per recording and notes the thread it ran on.
class FakeRecorder final : public RecorderControl {
public:
    explicit FakeRecorder(Trace* trace = nullptr) : trace_(trace) {}
    void start() override {
        if (fail_start) throw std::runtime_error("Invalid device");
        if (!is_recording && trace_) trace_->add("rec start");
        is_recording = true;
    }
    Capture end() override {
        end_thread = std::this_thread::get_id();
        Capture capture;
        if (is_recording) capture.samples.append(std::string(bytes, '\0').data(), bytes);
        is_recording = false;
        return capture;
    }
    Capture take() override {
        Capture capture = end();
        device_open = true;
        return capture;
    }
    void close_device() override { device_open = false; }
    bool recording() const override { return is_recording; }

    bool fail_start = false;
    bool device_open = false;  ///< taken and not closed yet
    bool is_recording = false;
    std::size_t bytes = 32000;
    std::thread::id end_thread;

private:
    Trace* trace_;
};

}  // namespace murmel::testing
