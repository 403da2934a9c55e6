#pragma once
// Reads another client's X selection, the way a pasting application does: TARGETS, then each
// data target into a property of a window of its own (INCR transfers included). Used on the
// calling thread with a short-lived connection; a slow or vanished owner ends the read early
// with what was read so far.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "murmel/paster/paster.h"
#include "murmel/paster/xcb_x11.h"

namespace murmel {

class SelectionReader {
public:
    /// Connects to $DISPLAY; throws std::runtime_error without a server.
    SelectionReader();

    /// Every data target of `selection` (targets_to_keep), within `cap` bytes in all; empty
    /// when it has no owner. Gives up on the rest after `limit`.
    ClipItem read_all(Selection selection, std::size_t cap, std::chrono::milliseconds limit);
    /// The text of `selection` (UTF8_STRING, else STRING), or none.
    std::optional<std::string> read_text(Selection selection, std::chrono::milliseconds limit);

private:
    /// One conversion: the data, or none when refused, too large or late.
    std::optional<std::string> _convert(xcb_atom_t selection, const std::string& target,
                                        std::chrono::steady_clock::time_point deadline, std::size_t cap);
    std::optional<std::string> _receive_incr(std::chrono::steady_clock::time_point deadline, std::size_t cap);
    xcb_atom_t _selection_atom(Selection selection) const;

    x11::Connection _connection;
    xcb_window_t _window = XCB_WINDOW_NONE;
    xcb_atom_t _atom_clipboard = 0, _atom_primary = 0, _atom_property = 0, _atom_incr = 0, _atom_targets = 0;
};

}  // namespace murmel
