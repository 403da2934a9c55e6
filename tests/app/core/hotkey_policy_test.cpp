// Where the hotkey comes from in each kind of session, and what the user is told once about it.

#include "murmel/app/core/hotkey_policy.h"

#include <gtest/gtest.h>

#include "murmel/texts/texts.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

TEST(HotkeyPolicy, EachSessionGetsItsListenerAndItsNotice) {
    const std::string gnome_set = texts::gnome_shortcut_set("Super+Shift+D");
    const std::string none_sway = std::string(texts::WAYLAND_HOTKEY_NONE) + "\n" + texts::SWAY_BINDINGS;
    const std::string kde_keys = texts::portal_keys("Ctrl+Alt+D", "Ctrl+Alt+H");
    const std::string none_kde = std::string(texts::WAYLAND_HOTKEY_NONE) + "\n" + texts::KDE_BINDINGS;
    struct Case {
        const char* name;
        HotkeySource source;
        std::optional<std::string> desktop_keys;
        const char* desktops;
        std::string notice;
        bool own_listener;
    };
    const Case cases[] = {
        {"X11", HotkeySource::display_server, std::nullopt, "GNOME", "", true},
        {"Wayland, input devices", HotkeySource::input_devices, std::nullopt, "sway", texts::WAYLAND_HOTKEY_DEVICES, true},
        {"Wayland, no keys, sway", HotkeySource::none, std::nullopt, "sway", none_sway, false},
        {"Wayland, no keys, unknown desktop", HotkeySource::none, std::nullopt, "XFCE", texts::WAYLAND_HOTKEY_NONE, false},
        {"GNOME with its shortcut", HotkeySource::none, "Super+Shift+D", "ubuntu:GNOME", gnome_set, false},
        {"GNOME shortcut and devices", HotkeySource::input_devices, "Super+Shift+D", "GNOME", gnome_set, true},
        {"KDE, the portal's shortcuts", HotkeySource::desktop_portal, kde_keys, "KDE", texts::portal_shortcuts_set(kde_keys), false},
        {"KDE, the portal refused", HotkeySource::desktop_portal, std::nullopt, "KDE", none_kde, false},
    };
    for (const Case& c : cases) {
        const HotkeyPlan plan = plan_hotkey(c.source, c.desktop_keys, c.desktops);
        EXPECT_EQ(plan.notice, c.notice) << c.name;
        EXPECT_EQ(plan.own_listener, c.own_listener) << c.name;
        EXPECT_EQ(plan.log_line.empty(), c.source == HotkeySource::display_server) << c.name;
    }
}

// Only a listener on the input devices may fail and leave the program running.
TEST(HotkeyPolicy, AFailedListenerStopsTheProgramUnlessTheDesktopStillReachesIt) {
    EXPECT_EQ(listener_failure_notice(HotkeySource::input_devices, "нет доступа"),
              "нет доступа\n" + std::string(texts::WAYLAND_HOTKEY_NONE));
    EXPECT_EQ(listener_failure_notice(HotkeySource::display_server, "нет доступа"), std::nullopt);
}

// A notice of the session is said once, and again when what it says changes.
TEST(AnnounceOnce, SaysANoticeOnceAndAgainWhenItChanges) {
    testing::TempDir dir;
    const std::filesystem::path marker = dir.path() / HOTKEY_NOTICE_FILE;
    EXPECT_TRUE(announce_once(marker, "через /dev/input"));
    EXPECT_FALSE(announce_once(marker, "через /dev/input"));
    EXPECT_TRUE(announce_once(marker, "только voxlet-cli"));
    EXPECT_FALSE(announce_once(marker, "только voxlet-cli"));
    // A folder it cannot write to: said every time rather than never.
    const std::filesystem::path lost = dir.path() / "missing" / HOTKEY_NOTICE_FILE;
    EXPECT_TRUE(announce_once(lost, "x"));
    EXPECT_TRUE(announce_once(lost, "x"));
}

}  // namespace
}  // namespace murmel
