// The X11 clipboard owner, paste chords, receipt and restore, and the probes under a private
// Xvfb, with real targets: a Qt line edit, terminals running `cat > FILE`, a window that never
// reads the clipboard, and xclip as the other clipboard clients.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "murmel/paster/paster.h"
#include "murmel/paster/selection_owner_x11.h"
#include "murmel/paster/system_linux.h"
#include "paster/pasteboard_contract.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace murmel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using murmel::testing::output_of;
using murmel::testing::read_file;
using murmel::testing::wait_until;

namespace {

// Reads a selection as another client does.
std::string xclip_read(const std::string& target = "", const std::string& selection = "clipboard") {
    const std::string t = target.empty() ? "" : " -t " + target;
    return output_of("timeout 5 xclip -selection " + selection + " -o" + t + " 2>/dev/null");
}

// Makes another client (xclip) own the CLIPBOARD with the file's bytes; it serves until it loses
// the selection, then exits.
void xclip_own_file(const fs::path& file, const std::string& target) {
    const std::string command = "timeout 30 xclip -selection clipboard -quiet -t " + target + " -i '" +
                                file.string() + "' >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A loaded machine (a parallel build) may take seconds to start xclip and the new display.
    ASSERT_TRUE(wait_until([&] { return xclip_read(target) == read_file(file); }, 20s));
}

// A program started in a session of its own under a UTF-8 locale, ended (with its children)
// with the object.
class Spawned {
public:
    explicit Spawned(const std::vector<std::string>& argv) {
        _pid = fork();
        if (_pid == 0) {
            setsid();
            setenv("LC_ALL", "C.UTF-8", 1);  // terminals ask for UTF-8 text only in a UTF-8 locale
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Spawned() {
        if (_pid <= 0) return;
        kill(-_pid, SIGTERM);
        int status = 0;
        waitpid(_pid, &status, 0);
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

private:
    pid_t _pid = -1;
};

// The first viewable window of that WM_CLASS, given the input focus (there is no window manager).
bool focus_window_of_class(const std::string& window_class) {
    return wait_until(
        [&] {
            const std::string id = output_of("xdotool search --onlyvisible --class '^" + window_class +
                                             "$' 2>/dev/null | head -1");
            if (id.empty()) return false;
            return std::system(("xdotool windowfocus --sync " + id + " >/dev/null 2>&1").c_str()) == 0;
        },
        20s);
}

// Looks, in place of the keystroke, at what other clients see on the CLIPBOARD (these reads are
// the receipt), and can drop the previous owner in between.
class PeekingKeys : public KeyPoster {
public:
    std::optional<WindowClass> focused_window_class() override { return std::nullopt; }
    void post_paste(const Chord&) override {
        targets = xclip_read("TARGETS");
        hint = xclip_read("x-kde-passwordManagerHint");
        text = xclip_read();
    }
    std::string targets, hint, text;
};

// For targets that do read: a first paste into a freshly started program on a loaded machine may
// take longer than the default half second, and the read ends the wait anyway.
const PasteOptions READING_TARGET{true, 5s, {}};

// The clipboard contract, with xclip as the other clients.
struct X11Backend {
    using Session = voxlet_test::VirtualDisplay;
    static Pasteboard& board() { return x11_pasteboard(); }
    static std::string read(const std::string& type, Selection selection = Selection::Clipboard) {
        return xclip_read(type, selection == Selection::Primary ? "primary" : "clipboard");
    }
    static std::string types() { return xclip_read("TARGETS") + "\n"; }
    static void own(const fs::path& file, const std::string& type) { xclip_own_file(file, type); }
    static inline const char* text_type = "UTF8_STRING";
};

class X11Paster : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display = new voxlet_test::VirtualDisplay; }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    static inline voxlet_test::VirtualDisplay* display = nullptr;
    murmel::testing::TempDir dir;
};

}  // namespace

namespace voxlet_test {
INSTANTIATE_TYPED_TEST_SUITE_P(X11, PasteboardContract, X11Backend);
}  // namespace voxlet_test

TEST_F(X11Paster, PasteReachesAQtLineEditWhileShiftIsHeld) {
    const fs::path out = dir.path() / "pasted";
    voxlet_test::HelperProcess target({voxlet_test::support_program("paste_target"), out.string()});
    // A physically held Shift would turn the keystroke into Control+Shift+V.
    voxlet_test::HelperProcess shift({voxlet_test::support_program("xtest_key"), "50", "hold"});
    const std::string text = "Привет, мир! ";
    EXPECT_EQ(paste(text, READING_TARGET), PasteOutcome::Delivered);
    wait_until([&] { return read_file(out) == text; });
    EXPECT_EQ(read_file(out), text);
    EXPECT_EQ(xclip_read(), text);  // the keep mode leaves the text on the clipboard
}

TEST_F(X11Paster, PastedLineBreaksAndEnterReachAMultiLineField) {
    const fs::path out = dir.path() / "typed";
    setenv("VOXLET_TARGET_MULTILINE", "1", 1);
    voxlet_test::HelperProcess target({voxlet_test::support_program("paste_target"), out.string()});
    unsetenv("VOXLET_TARGET_MULTILINE");
    EXPECT_EQ(paste("раз\nдва", READING_TARGET), PasteOutcome::Delivered);
    wait_until([&] { return read_file(out) == "раз\nдва"; });
    press_enter();
    wait_until([&] { return read_file(out) == "раз\nдва\n"; });
    EXPECT_EQ(read_file(out), "раз\nдва\n");
}

// Each terminal runs `cat > FILE` with the line discipline off, so every pasted byte lands.
TEST_F(X11Paster, TerminalsReceiveTheTextThroughTheirOwnPasteKeys) {
    struct Terminal {
        std::string window_class;
        std::vector<std::string> argv;  // the command follows
    };
    const std::vector<Terminal> terminals = {
        {"XTerm", {"xterm", "-e"}},
        {"Sakura", {"sakura", "-e"}},  // one argument, split by sakura itself
        {"Alacritty", {"alacritty", "-e"}},
    };
    const std::string text = "echo «ёлка» $HOME `x` 'q' \"w\" ";
    for (const auto& t : terminals) {
        SCOPED_TRACE(t.window_class);
        const fs::path out = dir.path() / (t.window_class + ".txt");
        std::vector<std::string> argv = t.argv;
        const std::string script = "stty -icanon -echo; exec cat > " + out.string();
        if (t.window_class == "Sakura")
            argv.push_back("sh -c '" + script + "'");
        else
            argv.insert(argv.end(), {"sh", "-c", script});
        Spawned terminal(argv);
        ASSERT_TRUE(focus_window_of_class(t.window_class));
        ASSERT_TRUE(wait_until([&] { return fs::exists(out); }, 10s));
        EXPECT_EQ(paste(text, READING_TARGET), PasteOutcome::Delivered);
        wait_until([&] { return read_file(out) == text; });
        EXPECT_EQ(read_file(out), text);
    }
    // xterm pastes PRIMARY with Shift+Insert: the text went there too.
    EXPECT_EQ(xclip_read("", "primary"), text);
}

TEST_F(X11Paster, AWindowThatNeverReadsLeavesTheTextOnTheClipboard) {
    const fs::path png = dir.path() / "previous.png";
    murmel::testing::write_file(png, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    xclip_own_file(png, "image/png");
    voxlet_test::HelperProcess bare({voxlet_test::support_program("bare_window")});
    PasteOptions options;
    options.keep_in_clipboard = false;
    options.check = 300ms;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(paste("никуда", options), PasteOutcome::NotDelivered);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
    EXPECT_EQ(xclip_read(), "никуда");  // not the previous image, whatever keep_in_clipboard says
}

TEST_F(X11Paster, OffModeRestoresTextAndImageOnlyAfterTheTargetRead) {
    struct Previous {
        std::string target, bytes;
    };
    std::string png = read_file(std::string(VOXLET_TEST_SOURCE_DIR) + "/tests/artifacts/pill-idle.png");
    ASSERT_GT(png.size(), 100u);
    const std::vector<Previous> cases = {{"UTF8_STRING", "прежний текст"}, {"image/png", png}};
    const fs::path out = dir.path() / "pasted";
    voxlet_test::HelperProcess target({voxlet_test::support_program("paste_target"), out.string()});
    std::string expected;
    for (const auto& previous : cases) {
        SCOPED_TRACE(previous.target);
        const fs::path file = dir.path() / "previous";
        murmel::testing::write_file(file, previous.bytes);
        // xclip exits once it loses the selection: the previous owner is gone during the paste.
        xclip_own_file(file, previous.target);
        PasteOptions options = READING_TARGET;
        options.keep_in_clipboard = false;
        const std::string text = "новый " + previous.target + " ";
        expected += text;
        EXPECT_EQ(paste(text, options), PasteOutcome::Delivered);
        wait_until([&] { return read_file(out) == expected; });
        EXPECT_EQ(read_file(out), expected);  // the target got the new text, not the old
        EXPECT_EQ(xclip_read(previous.target), previous.bytes);
        EXPECT_EQ(xclip_read("TARGETS").find(CONCEALED), std::string::npos);
    }
}

TEST_F(X11Paster, OfferCarriesTheMarksAndServesLongTextsInPieces) {
    PeekingKeys keys;
    PasteOptions options;
    options.keep_in_clipboard = false;
    EXPECT_EQ(paste("секрет", options, system_pasteboard(), keys), PasteOutcome::Delivered);
    EXPECT_EQ(keys.text, "секрет");
    for (const char* target :
         {TRANSIENT, CONCEALED, "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TARGETS"})
        EXPECT_NE(keys.targets.find(target), std::string::npos) << keys.targets;
    EXPECT_EQ(keys.hint, "secret");

    // Far beyond one request (256 KiB on the core protocol): xclip takes it through INCR.
    std::string long_text;
    while (long_text.size() < 1'500'000)
        long_text += "длинный текст " + std::to_string(long_text.size()) + "\n";
    EXPECT_EQ(paste(long_text, {}, system_pasteboard(), keys), PasteOutcome::Delivered);
    EXPECT_EQ(keys.text.size(), long_text.size());
    EXPECT_TRUE(keys.text == long_text);
}

TEST_F(X11Paster, ClipboardWorksFromAnyThread) {
    const fs::path file = dir.path() / "other";
    murmel::testing::write_file(file, "чужой");
    xclip_own_file(file, "UTF8_STRING");
    EXPECT_EQ(system_pasteboard().read_text(), "чужой");
    copy_text("один");
    EXPECT_EQ(xclip_read(), "один");
    std::optional<std::string> seen;
    std::thread job([&] {
        seen = system_pasteboard().read_text();
        copy_text("два");
    });
    job.join();
    EXPECT_EQ(seen, "один");
    EXPECT_EQ(xclip_read(), "два");
}

TEST_F(X11Paster, FocusedWindowClassFromTheActiveWindowOrTheFocusAndItsParents) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    auto classed = [&](Window parent, const char* instance, const char* name) {
        const Window w = XCreateSimpleWindow(d, parent, 0, 0, 50, 50, 0, 0, 0);
        if (instance) {
            XClassHint hint{const_cast<char*>(instance), const_cast<char*>(name)};
            XSetClassHint(d, w, &hint);
        }
        XMapWindow(d, w);
        return w;
    };
    const Window kitty = classed(root, "kitty", "kitty");
    const Window frame = classed(root, "xterm", "XTerm");
    const Window inner = classed(frame, nullptr, nullptr);
    XSync(d, False);
    wait_until([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, inner, &a) && a.map_state == IsViewable;
    });
    XSetInputFocus(d, inner, RevertToParent, CurrentTime);
    XSync(d, False);
    const auto from_focus = system_key_poster().focused_window_class();
    ASSERT_TRUE(from_focus);
    EXPECT_EQ(from_focus->instance, "xterm");
    EXPECT_EQ(from_focus->name, "XTerm");

    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&kitty), 1);
    XSync(d, False);
    const auto from_active = system_key_poster().focused_window_class();
    ASSERT_TRUE(from_active);
    EXPECT_EQ(from_active->instance, "kitty");
    XDeleteProperty(d, root, active);
    XCloseDisplay(d);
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

TEST_F(X11Paster, TheKeystrokeNeedsXTestOnTheDisplay) {
    EXPECT_TRUE(paste_capability().keystroke());
    request_paste_permission();
    const std::string name = display->name();
    unsetenv("DISPLAY");
    const PasteCapability without = paste_capability();
    EXPECT_EQ(without.path, PastePath::clipboard_only);
    EXPECT_EQ(without.blocker, PasteBlocker::no_xtest);
    EXPECT_FALSE(secure_input_active());
    EXPECT_FALSE(system_key_poster().focused_window_class());
    EXPECT_THROW(system_key_poster().post_paste(Chord{}), std::runtime_error);
    EXPECT_THROW(press_enter(), std::runtime_error);
    setenv("DISPLAY", name.c_str(), 1);
}

// On XWayland an offer waits for the compositor to look at it (to ask for its targets), so that a
// paste right after it does not give the Wayland client what was there before. Only another
// client's question about the latest offer counts.
TEST_F(X11Paster, AnOfferIsLookedAtWhenAnotherClientAsksForItsTargets) {
    SelectionOwner owner;
    owner.own(Selection::Clipboard, SelectionData::text("первое", false), owner.new_offer());
    EXPECT_FALSE(owner.wait_for_look(100ms));
    EXPECT_NE(xclip_read("TARGETS").find("UTF8_STRING"), std::string::npos);
    EXPECT_TRUE(owner.wait_for_look(5s));

    owner.own(Selection::Clipboard, SelectionData::text("второе", false), owner.new_offer());
    EXPECT_FALSE(owner.wait_for_look(100ms)) << "the look at the first offer counted for the second";
    EXPECT_EQ(xclip_read(), "второе");  // a read of the text alone asks no targets
    EXPECT_FALSE(owner.wait_for_look(100ms));
    xclip_read("TARGETS");
    EXPECT_TRUE(owner.wait_for_look(5s));

    // The XWayland clipboard goes on after its moment even when nobody looks.
    xwayland_pasteboard().offer_text("никто не смотрит", false, {Selection::Clipboard});
    EXPECT_EQ(xclip_read(), "никто не смотрит");
}
