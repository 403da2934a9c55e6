#include "murmel/base/session.h"

#include <gtest/gtest.h>

namespace murmel {
namespace {

TEST(DisplayServer, TheSessionsEnvironmentPicksTheBackend) {
    struct Case {
        const char* forced;
        const char* session_type;
        const char* wayland_display;
        const char* x_display;
        DisplayServer expected;
    };
    const Case cases[] = {
        // A plain X session, and one with nothing set (an X server may still be found).
        {nullptr, "x11", nullptr, ":0", DisplayServer::X11},
        {nullptr, nullptr, nullptr, nullptr, DisplayServer::X11},
        // Wayland with XWayland beside it: the native backend.
        {nullptr, "wayland", "wayland-1", ":0", DisplayServer::Wayland},
        {nullptr, nullptr, "wayland-1", ":0", DisplayServer::Wayland},
        {nullptr, "", "wayland-1", nullptr, DisplayServer::Wayland},
        // A Wayland session without its display (a shell over ssh with X forwarding): X11.
        {nullptr, "wayland", nullptr, ":0", DisplayServer::X11},
        {nullptr, "wayland", "", ":0", DisplayServer::X11},
        // An X session that inherited a Wayland display (a nested compositor): X11.
        {nullptr, "x11", "wayland-1", ":0", DisplayServer::X11},
        {nullptr, "x11", "wayland-1", nullptr, DisplayServer::Wayland},
        // The override, and an unknown override that is ignored.
        {"x11", "wayland", "wayland-1", ":0", DisplayServer::X11},
        {"wayland", "x11", nullptr, ":0", DisplayServer::Wayland},
        {"mir", "x11", nullptr, ":0", DisplayServer::X11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_server_for(c.forced, c.session_type, c.wayland_display, c.x_display), c.expected)
            << (c.forced ? c.forced : "-") << " " << (c.session_type ? c.session_type : "-") << " "
            << (c.wayland_display ? c.wayland_display : "-") << " " << (c.x_display ? c.x_display : "-");
    }
}

TEST(Desktop, TheFirstKnownNameOfTheListCounts) {
    const std::pair<const char*, Desktop> cases[] = {
        {"GNOME", Desktop::Gnome},       {"ubuntu:GNOME", Desktop::Gnome}, {"Unity:gnome", Desktop::Gnome},
        {"KDE", Desktop::Kde},           {"kde:GNOME", Desktop::Kde},      {"sway", Desktop::Other},
        {"GNOME-Flashback", Desktop::Other}, {"", Desktop::Other},        {nullptr, Desktop::Other},
        {"::GNOME", Desktop::Gnome},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(desktop_for(value), expected) << (value ? value : "null");
}

}  // namespace
}  // namespace murmel
