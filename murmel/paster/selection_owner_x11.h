#pragma once
// The owner of this program's X selections (CLIPBOARD, PRIMARY): one unmapped window on a
// connection of its own, served by a thread of its own, so every SelectionRequest is seen here.
// It answers TARGETS, TIMESTAMP and the data targets of what it holds, sends data larger than one
// request in INCR pieces, gives up a selection another client takes, and notes when another
// client has read the text of the current offer (the paste's receipt).
//
// Threads: the serving thread owns the connection's events; the public methods may be called
// from any other thread and wait for the serving thread where needed.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "murmel/paster/selection_data.h"
#include "murmel/paster/xcb_x11.h"

namespace murmel {

class SelectionOwner {
public:
    /// Connects to $DISPLAY and starts serving; throws std::runtime_error without a server.
    SelectionOwner();
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    /// Starts a new offer: reads of data owned under the returned id are its receipt.
    std::uint64_t new_offer();
    /// Takes `selection` with `data`, owned under `offer` (0: under none). Returns once the
    /// server has confirmed the ownership; throws std::runtime_error when it did not.
    void own(Selection selection, SelectionData data, std::uint64_t offer = 0);
    /// What this process serves on `selection`, while it still owns it.
    std::optional<SelectionData> held(Selection selection) const;
    /// Waits up to `timeout` for another client to have read the text of the latest offer
    /// (counting reads since the offer began).
    bool wait_for_read(std::chrono::milliseconds timeout);
    /// Reads from now on are the receipt, not the ones so far: what the latest offer holds becomes
    /// a new offer.
    void renew_offer();
    /// Waits up to `timeout` for another client to have asked which targets the latest offer has:
    /// what a compositor that bridges the X clipboard to its own clients does when the owner
    /// changes, before its clients can paste the new contents.
    bool wait_for_look(std::chrono::milliseconds timeout);
    /// False once the connection to the server broke.
    bool alive() const;

private:
    struct Held {
        SelectionData data;
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        std::uint64_t offer = 0;  // the offer this data belongs to; 0: none
    };
    struct Transfer;  // one INCR transfer in progress
    struct Pending;   // one own() waiting for its timestamp

    void _serve();
    void _handle(const xcb_generic_event_t* event);
    void _on_request(const xcb_selection_request_event_t* request);
    void _on_property(const xcb_property_notify_event_t* event);
    void _on_clear(const xcb_selection_clear_event_t* event);
    bool _answer(const xcb_selection_request_event_t* request, xcb_atom_t property, const Held& held);
    void _notify(const xcb_selection_request_event_t* request, xcb_atom_t property);
    void _read_done(std::uint64_t offer);
    void _looked_at(std::uint64_t offer);
    void _expire_transfers();
    void _wake();
    xcb_atom_t _selection_atom(Selection selection) const;

    x11::Connection _connection;
    xcb_window_t _window = XCB_WINDOW_NONE;
    std::size_t _max_bytes = 0;
    xcb_atom_t _atom_clipboard = 0, _atom_primary = 0, _atom_targets = 0, _atom_timestamp = 0, _atom_incr = 0,
               _atom_stamp = 0, _atom_integer = 0, _atom_atom = 0;
    int _wake_pipe[2] = {-1, -1};

    mutable std::mutex _mutex;  // guards everything below
    std::condition_variable _changed;
    std::map<xcb_atom_t, Held> _held;
    std::vector<std::shared_ptr<Pending>> _pending;
    std::vector<std::unique_ptr<Transfer>> _transfers;  // serving thread only
    std::map<std::string, xcb_atom_t> _atom_cache;      // serving thread only
    std::uint64_t _offer = 0, _read = 0;                // the latest offer, the latest offer read
    std::uint64_t _looked = 0;                          // the latest offer whose targets were asked
    bool _stop = false, _broken = false;
    std::thread _thread;
};

}  // namespace murmel
