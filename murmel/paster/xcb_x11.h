#pragma once
// Small RAII and property helpers over XCB, for the X11 files of the paster. XCB reports a
// protocol error on the request (or as an event) instead of through Xlib's process-wide error
// handler, which would end the program when a window vanishes mid-transfer.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmel::x11 {

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

/// A connection to $DISPLAY and its default screen number; none when there is no server.
std::optional<std::pair<Connection, int>> connect();
/// The root window of screen `screen`.
xcb_window_t root_of(xcb_connection_t* c, int screen);
/// The atom of `name`, created when missing; XCB_ATOM_NONE on a failure.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name);
/// The atoms of `names`, in one round trip.
std::vector<xcb_atom_t> atoms(xcb_connection_t* c, const std::vector<std::string>& names);
/// The name of `atom`, empty on a failure.
std::string atom_name(xcb_connection_t* c, xcb_atom_t atom);

/// A whole window property as read by GetProperty.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;  ///< the value (for format 32, host-order 32-bit items)
};
/// The property, read in pieces until it is complete; none when the window or property is
/// missing. `remove` deletes it after the last piece (the selection transfer protocol).
std::optional<Property> get_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     bool remove = false);

/// The largest property, in bytes, one ChangeProperty request may carry on this connection
/// (the server's maximum request size less the request's header).
std::size_t max_property_bytes(xcb_connection_t* c);

/// Waits for the next event until `deadline`; null on time-out or a broken connection.
Reply<xcb_generic_event_t> wait_event(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline);

}  // namespace murmel::x11
