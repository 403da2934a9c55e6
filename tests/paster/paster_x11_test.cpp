// The X11 clipboard, paste keystroke and probes under a private Xvfb, with a real Qt target.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "murmel/paster/paster.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

using namespace murmel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs `fn` on a job thread while this (the GUI) thread keeps serving Qt events, as the
// program's main thread does while a recognition job pastes.
void on_job_thread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread job([&] {
        fn();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    job.join();
}

// Serves Qt events on this thread until `done` holds or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// Standard output of a shell command.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Reads the CLIPBOARD as another client does (from a job thread when this process may own it).
std::string xclip_read(const std::string& target = "") {
    std::string out;
    const std::string t = target.empty() ? "" : " -t " + target;
    on_job_thread([&] { out = output_of("timeout 5 xclip -selection clipboard -o" + t + " 2>/dev/null"); });
    return out;
}

// Makes another client (xclip) own the CLIPBOARD with `text`; it serves until it loses it.
void xclip_own(const std::string& text) {
    const std::string command = "printf %s '" + text +
                                "' | timeout 30 xclip -selection clipboard -quiet -i >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(pump_until([&] { return xclip_read() == text; }));
}

// Runs the pasteboard calls of the real backend and, in place of the keystroke, looks at what
// other clients see on the CLIPBOARD while the marked entry is there.
class PeekingKeys : public KeyPoster {
public:
    void post_paste() override {
        targets = output_of("timeout 5 xclip -selection clipboard -o -t TARGETS 2>/dev/null");
        hint = output_of("timeout 5 xclip -selection clipboard -o -t x-kde-passwordManagerHint 2>/dev/null");
        text = output_of("timeout 5 xclip -selection clipboard -o 2>/dev/null");
    }
    std::string targets, hint, text;
};

class X11Paster : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new voxlet_test::VirtualDisplay;
        static int argc = 1;
        static char name[] = "paster_x11_test";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        delete display;
    }
    static inline voxlet_test::VirtualDisplay* display = nullptr;
    static inline QGuiApplication* app = nullptr;
};

}  // namespace

TEST_F(X11Paster, PasteReachesAQtLineEditWhileShiftIsHeld) {
    const murmel::testing::TempDir dir;
    const fs::path out = dir / "pasted";
    voxlet_test::HelperProcess target({voxlet_test::support_program("paste_target"), out.string()});
    // A physically held Shift would turn the keystroke into Control+Shift+V.
    voxlet_test::HelperProcess shift({voxlet_test::support_program("xtest_key"), "50", "hold"});
    const std::string text = "Привет, мир! ";
    on_job_thread([&] { paste(text, true); });
    pump_until([&] { return murmel::testing::read_file(out) == text; });
    EXPECT_EQ(murmel::testing::read_file(out), text);
    EXPECT_EQ(xclip_read(), text);  // the keep mode leaves the text on the clipboard
}

TEST_F(X11Paster, OffModeMarksTheEntryAndGivesBackAnotherClientsText) {
    xclip_own("abc");
    PeekingKeys keys;
    on_job_thread([&] { paste("секрет", false, system_pasteboard(), keys, 50ms); });
    EXPECT_EQ(keys.text, "секрет");
    EXPECT_NE(keys.targets.find(TRANSIENT), std::string::npos) << keys.targets;
    EXPECT_NE(keys.targets.find(CONCEALED), std::string::npos) << keys.targets;
    EXPECT_EQ(keys.hint, "secret");
    EXPECT_EQ(xclip_read(), "abc");
    EXPECT_EQ(xclip_read("TARGETS").find(TRANSIENT), std::string::npos);
}

TEST_F(X11Paster, ClipboardWorksFromTheGuiThreadAndFromJobThreads) {
    xclip_own("чужой");
    EXPECT_EQ(system_pasteboard().read_text(), "чужой");  // on the GUI thread: direct, no deadlock
    copy_text("один");
    EXPECT_EQ(xclip_read(), "один");
    std::optional<std::string> seen;
    on_job_thread([&] {
        seen = system_pasteboard().read_text();
        copy_text("два");
    });
    EXPECT_EQ(seen, "один");
    EXPECT_EQ(xclip_read(), "два");
}

TEST_F(X11Paster, SecureInputIsAnotherClientsKeyboardGrab) {
    EXPECT_FALSE(secure_input_active());
    {
        voxlet_test::HelperProcess grab({voxlet_test::support_program("grab_keyboard")});
        EXPECT_TRUE(secure_input_active());
    }
    EXPECT_FALSE(secure_input_active());
    // The probe lets go of its own grab: another client can grab right after it.
    voxlet_test::HelperProcess grab_again({voxlet_test::support_program("grab_keyboard")});
}

TEST_F(X11Paster, AccessibilityIsXTestOnTheDisplay) {
    EXPECT_TRUE(accessibility_trusted());
    request_accessibility();
    const std::string name = display->name();
    unsetenv("DISPLAY");
    EXPECT_FALSE(accessibility_trusted());
    EXPECT_FALSE(secure_input_active());
    EXPECT_THROW(system_key_poster().post_paste(), std::runtime_error);
    setenv("DISPLAY", name.c_str(), 1);
}
