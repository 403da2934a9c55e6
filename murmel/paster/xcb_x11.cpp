/*
 * Thin wrappers over XCB for the X11 paster code: connecting, finding a screen's root, interning
 * and naming atoms, reading whole properties, sizing property writes and waiting for events until
 * a deadline. Replies are held in Reply so free() releases them, and failures come back as none,
 * XCB_ATOM_NONE or an empty string rather than as exceptions.
 */
#include "murmel/paster/xcb_x11.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace murmel::x11 {

std::optional<std::pair<Connection, int>> connect() {
    int screen = 0;
    Connection c(xcb_connect(nullptr, &screen));
    // xcb_connect returns a connection object even when it fails, so the error flag is checked as
    // well as null.
    if (!c || xcb_connection_has_error(c.get())) return std::nullopt;
    return std::make_pair(std::move(c), screen);
}

xcb_window_t root_of(xcb_connection_t* c, int screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // A screen number past the last screen gives XCB_WINDOW_NONE instead of reading beyond the
    // list.
    for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : XCB_WINDOW_NONE;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) { return atoms(c, {name}).front(); }

std::vector<xcb_atom_t> atoms(xcb_connection_t* c, const std::vector<std::string>& names) {
    // Every request is sent before any reply is awaited, so n names cost one round trip; a failed
    // reply leaves XCB_ATOM_NONE in its slot, keeping out aligned with names.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& n : names)
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(n.size()), n.data()));
    std::vector<xcb_atom_t> out;
    for (auto cookie : cookies) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookie, nullptr));
        out.push_back(r ? r->atom : XCB_ATOM_NONE);
    }
    return out;
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t a) {
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!r) return {};
    return std::string(xcb_get_atom_name_name(r.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

std::optional<Property> get_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     bool remove) {
    Property out;
    std::uint32_t offset = 0;  // in 32-bit units
    constexpr std::uint32_t PIECE = 1u << 18;
    while (true) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, PIECE), nullptr));
        // A type of none on the first piece means the property does not exist; PIECE asks for 2^18
        // 32-bit units, 1 MiB per request.
        if (!r || (r->type == XCB_ATOM_NONE && offset == 0)) return std::nullopt;
        out.type = r->type;
        out.format = r->format;
        const int length = xcb_get_property_value_length(r.get());
        out.bytes.append(static_cast<const char*>(xcb_get_property_value(r.get())),
                         static_cast<std::size_t>(length));
        if (r->bytes_after == 0) break;
        // A piece that is not the last fills the whole request, 1 MiB, so the offset advances by
        // 262144 units.
        offset += static_cast<std::uint32_t>(length) / 4;
    }
    // Deletion comes only after the last piece, and the flush sends it at once.
    if (remove) {
        xcb_delete_property(c, window, property);
        xcb_flush(c);
    }
    return out;
}

std::size_t max_property_bytes(xcb_connection_t* c) {
    // The core limit, not BIG-REQUESTS': receivers have long expected INCR above it.
    const std::size_t units = xcb_get_setup(c)->maximum_request_length;
    // A maximum_request_length of 65535 units gives 262140 - 24 = 262116 bytes.
    return units * 4 - 24;  // ChangeProperty's header is 24 bytes
}

Reply<xcb_generic_event_t> wait_event(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // Queued events are taken first, so poll runs only when the queue is empty.
        if (xcb_generic_event_t* e = xcb_poll_for_event(c)) return Reply<xcb_generic_event_t>(e);
        if (xcb_connection_has_error(c)) return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
    }
}

}  // namespace murmel::x11
