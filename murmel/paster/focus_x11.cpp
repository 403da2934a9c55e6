// The active window through the window manager's _NET_ACTIVE_WINDOW: read to remember it, and
// asked for to give the focus back (a pager's request, which window managers honour without
// their focus-stealing checks).

#include <chrono>
#include <cstring>
#include <thread>

#include "murmel/paster/system_linux.h"
#include "murmel/paster/xcb_x11.h"

namespace murmel {
namespace {

std::optional<xcb_window_t> active_window(xcb_connection_t* c, xcb_window_t root, xcb_atom_t active) {
    const auto property = x11::get_property(c, root, active);
    if (!property || property->format != 32 || property->bytes.size() < 4) return std::nullopt;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::memcpy(&window, property->bytes.data(), 4);
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

}  // namespace

std::optional<std::uint64_t> x11_focused_window() {
    auto connection = x11::connect();
    if (!connection) return std::nullopt;
    xcb_connection_t* c = connection->first.get();
    return active_window(c, x11::root_of(c, connection->second), x11::atom(c, "_NET_ACTIVE_WINDOW"));
}

bool x11_focus_window(std::uint64_t window, std::chrono::milliseconds timeout) {
    auto connection = x11::connect();
    if (!connection) return false;
    xcb_connection_t* c = connection->first.get();
    const xcb_window_t root = x11::root_of(c, connection->second);
    const xcb_atom_t active = x11::atom(c, "_NET_ACTIVE_WINDOW");
    const auto target = static_cast<xcb_window_t>(window);
    if (active_window(c, root, active) == target) return true;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = active;
    message.data.data32[0] = 2;  // source: a pager, i.e. the user's own choice
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (active_window(c, root, active) == target) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace murmel
