// The Wayland clipboard (data-control) and virtual keyboard under a private headless sway, with
// wl-clipboard as the other clients and the Qt line edit on the Wayland platform as the target.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "murmel/paster/paster.h"
#include "murmel/paster/selection_data.h"
#include "murmel/paster/wayland.h"
#include "support/headless_sway.h"
#include "paster/pasteboard_contract.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

using namespace murmel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using murmel::testing::output_of;
using murmel::testing::read_file;
using murmel::testing::wait_until;

namespace {

// Reads a selection as another client does.
std::string wl_paste(const std::string& options = "") {
    return output_of("timeout 5 wl-paste --no-newline " + options + " 2>/dev/null");
}

// Makes wl-copy own the clipboard with the file's bytes under `type`; it serves in the
// background until another client takes the clipboard or the compositor ends.
void wl_copy_file(const fs::path& file, const std::string& type) {
    const std::string command = "wl-copy --type '" + type + "' < '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return wl_paste("--type '" + type + "'") == read_file(file); }));
}

// The clipboard contract, with wl-clipboard as the other clients.
struct WaylandBackend {
    using Session = voxlet_test::HeadlessSway;
    static Pasteboard& board() { return wayland_pasteboard(); }
    static std::string read(const std::string& type, Selection selection = Selection::Clipboard) {
        return wl_paste(std::string(selection == Selection::Primary ? "--primary " : "") + "--type '" + type + "'");
    }
    static std::string types() { return wl_paste("--list-types") + "\n"; }
    static void own(const fs::path& file, const std::string& type) { wl_copy_file(file, type); }
    static inline const char* text_type = "text/plain";
};

}  // namespace

namespace voxlet_test {
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, PasteboardContract, WaylandBackend);
}  // namespace voxlet_test

namespace {

class WaylandPaster : public ::testing::Test {
protected:
    voxlet_test::HeadlessSway sway;
    murmel::testing::TempDir dir;
};

// The whole paste into a Qt line edit on the Wayland platform, in both clipboard modes.
TEST_F(WaylandPaster, PasteTypesIntoAQtTargetAndRestoresWhenAsked) {
    KeyPoster* keys = wayland_virtual_keyboard();
    ASSERT_NE(keys, nullptr) << sway.log();
    Pasteboard& board = wayland_pasteboard();
    const fs::path file = dir / "target.txt";
    murmel::testing::ScopedEnv platform("QT_QPA_PLATFORM", "wayland");
    voxlet_test::HelperProcess target({voxlet_test::support_program("paste_target"), file.string()});

    const auto window = keys->focused_window_class();
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->name, "paste_target");

    murmel::testing::write_file(dir / "before.txt", "before");
    wl_copy_file(dir / "before.txt", "text/plain;charset=utf-8");

    struct Case {
        bool keep;
        std::string text, clipboard_after;
    };
    for (const Case& c : {Case{false, "первый ", "before"}, Case{true, "второй", "второй"}}) {
        SCOPED_TRACE(c.keep);
        PasteOptions options;
        options.keep_in_clipboard = c.keep;
        options.check = 3000ms;
        const std::string expected = read_file(file) + c.text;
        EXPECT_EQ(paste(c.text, options, board, *keys), PasteOutcome::Delivered);
        EXPECT_TRUE(wait_until([&] { return read_file(file) == expected; })) << read_file(file);
        EXPECT_EQ(wl_paste(), c.clipboard_after);
    }
}

TEST(WaylandWithoutCompositor, FailsClearly) {
    murmel::testing::TempDir dir;
    murmel::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    murmel::testing::ScopedEnv display("WAYLAND_DISPLAY", "wayland-none");
    EXPECT_FALSE(wayland_data_control_available());
    EXPECT_EQ(wayland_virtual_keyboard(), nullptr);
    Pasteboard& board = wayland_pasteboard();
    EXPECT_THROW(board.offer_text("x", true, {Selection::Clipboard}), std::runtime_error);
    EXPECT_THROW(board.write_text("x"), std::runtime_error);
    EXPECT_TRUE(board.read_contents(Selection::Clipboard).empty());
    EXPECT_EQ(board.read_text(), std::nullopt);
    EXPECT_FALSE(board.wait_for_read(10ms));
}

}  // namespace
