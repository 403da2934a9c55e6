/*
 * Finds the WM_CLASS of the window the user is working in on X11. focused_window_class_x11 opens
 * its own connection on each call, tries _NET_ACTIVE_WINDOW first and falls back to the input
 * focus; both go through class_upwards, which climbs parents with QueryTree until class_of reads a
 * WM_CLASS string.
 */
#include "murmel/paster/window_class_x11.h"

#include <cstring>

#include "murmel/paster/xcb_x11.h"

namespace murmel {
namespace {

/// WM_CLASS is two NUL-terminated strings: the instance name, then the class name.
std::optional<WindowClass> class_of(xcb_connection_t* c, xcb_window_t window) {
    auto property = x11::get_property(c, window, XCB_ATOM_WM_CLASS);
    if (!property || property->type != XCB_ATOM_STRING || property->bytes.empty()) return std::nullopt;
    const std::string& bytes = property->bytes;
    const auto nul = bytes.find('\0');
    WindowClass out;
    out.instance = bytes.substr(0, nul);
    // For "xterm\0XTerm\0" nul is 5 and the second NUL is at 11, so name takes 11 - 5 - 1 = 5
    // bytes, "XTerm"; without a second NUL, npos makes substr take the rest.
    if (nul != std::string::npos) out.name = bytes.substr(nul + 1, bytes.find('\0', nul + 1) - nul - 1);
    return out;
}

/// The class of `window` or of its nearest classed ancestor below the root.
std::optional<WindowClass> class_upwards(xcb_connection_t* c, xcb_window_t window, xcb_window_t root) {
    // Bounded at 32 levels; reaching the root or no window ends the climb with no class.
    for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE && window != root; ++depth) {
        if (auto found = class_of(c, window)) return found;
        x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return std::nullopt;
        window = tree->parent;
    }
    return std::nullopt;
}

}  // namespace

std::optional<WindowClass> focused_window_class_x11() {
    auto connection = x11::connect();
    if (!connection) return std::nullopt;
    xcb_connection_t* c = connection->first.get();
    const xcb_window_t root = x11::root_of(c, connection->second);
    if (auto active = x11::get_property(c, root, x11::atom(c, "_NET_ACTIVE_WINDOW"));
        active && active->format == 32 && active->bytes.size() >= 4) {
        xcb_window_t window = 0;
        // A format-32 property holds host-order items, so its first four bytes copy straight into
        // a window id.
        std::memcpy(&window, active->bytes.data(), 4);
        if (auto found = class_upwards(c, window, root)) return found;
    }
    x11::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // PointerRoot names no window, so there is no class to report.
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
    return class_upwards(c, focus->focus, root);
}

}  // namespace murmel
