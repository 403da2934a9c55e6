// Key-event latency (XTest press -> listener callback) and paste round trip (paste() call ->
// text in a Qt line edit of another process; the counter call_ms is the whole paste() call, which
// includes the wait for the target's read), on a private Xvfb started by this program.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/hotkey/modifier_state.h"
#include "murmel/paster/paster.h"
#include "support/virtual_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Times each fake key press from just before it is sent to the moment the listener's first
// callback stamps `called`, with manual time so only that span is counted.
void BM_KeyEventLatency(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    Clock::time_point called;
    int presses = 0;
    murmel::HotkeyListener listener(
        murmel::HotkeyKind::right_option,
        [&] {
            std::lock_guard lock(mutex);
            called = Clock::now();
            ++presses;
            cv.notify_all();
        },
        [] {}, nullptr);
    listener.start();
    Display* display = XOpenDisplay(nullptr);
    for (auto _ : state) {
        // Takes the count before the press so that the wait below ends only on a callback made for
        // this iteration's press.
        const int before = presses;
        const auto sent = Clock::now();
        XTestFakeKeyEvent(display, murmel::X_ALT_R, True, CurrentTime);
        XFlush(display);
        std::unique_lock lock(mutex);
        // Waits at most 2 s; a missing callback marks the run as failed and leaves the loop
        // instead of hanging.
        if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return presses > before; })) {
            state.SkipWithError("no callback");
            break;
        }
        // `called` is read while the lock is still held, so it is the stamp that the callback
        // wrote for this press.
        state.SetIterationTime(std::chrono::duration<double>(called - sent).count());
        lock.unlock();
        // The key is released and XSync waits until the server has handled it, so every press
        // starts from a released key.
        XTestFakeKeyEvent(display, murmel::X_ALT_R, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_KeyEventLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void BM_PasteRoundTrip(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / ("voxlet-bench-paste-" + std::to_string(getpid()));
    fs::remove(out);
    voxlet_test::HelperProcess target({voxlet_test::support_program("paste_target"), out.string()});
    int n = 0;
    std::vector<double> calls;
    for (auto _ : state) {
        // Each round appends a new word, so the expected field text grows.
        const std::string word = "слово" + std::to_string(n++) + " ";
        // For example, after rounds 0 and 1 the file holds "слово0 слово1 ", and round 2 expects
        // "слово0 слово1 слово2 ".
        const std::string expected = file_text(out) + word;
        std::atomic<bool> done{false};
        Clock::time_point returned{};
        const auto begin = Clock::now();
        // paste() blocks until it is done, so it runs on its own thread while this thread keeps
        // processing Qt events and polling the file.
        std::thread job([&] {
            murmel::paste(word);
            returned = Clock::now();
            done = true;
        });
        Clock::time_point arrived{};
        const auto deadline = begin + std::chrono::seconds(5);
        // `arrived` stays the zero time_point when the text does not show within 5 s, which the
        // check below uses to fail the run.
        while (arrived == Clock::time_point{} && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (file_text(out) == expected) arrived = Clock::now();
        }
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        job.join();
        if (arrived == Clock::time_point{}) {
            state.SkipWithError("text did not arrive");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(arrived - begin).count());
        calls.push_back(std::chrono::duration<double, std::milli>(returned - begin).count());
    }
    if (!calls.empty()) {
        std::sort(calls.begin(), calls.end());
        // With 20 values this takes index 10, the upper of the two middle values.
        state.counters["call_ms"] = calls[calls.size() / 2];  // median
    }
    fs::remove(out);
    fs::remove(out.string() + ".ready");
}
BENCHMARK(BM_PasteRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // Declared before the Qt application, so the display exists when Qt connects and is destroyed
    // only after the application is.
    voxlet_test::VirtualDisplay display;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
