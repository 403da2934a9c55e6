#pragma once
// This process's side of the Wayland clipboard through a data-control manager: it follows the
// selections (the clipboard and the primary selection) of the seat, reads their data through
// pipes, and sets its own data sources, serving each `send` on the connection's event thread. It
// notes when another client has read the text of the current offer (the paste's receipt).
//
// ext-data-control-v1 and zwlr-data-control-unstable-v1 (version 2) are the same protocol under
// two names: the same requests, events and arguments in the same order. One code path serves
// both; the objects are created with the chosen protocol's interfaces.
//
// Threads: listeners run on the connection's event thread; the public methods may be called from
// any other thread.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "murmel/paster/connection_wayland.h"
#include "murmel/paster/selection_data.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;
struct wl_seat;

namespace murmel::wl {

class DataControl {
public:
    /// Connects and binds the seat and a data-control manager (ext preferred); throws
    /// std::runtime_error without a compositor or without data-control.
    DataControl();
    ~DataControl();
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;

    /// The bound manager's interface name.
    const char* protocol() const;
    /// False when the compositor's data-control has no primary selection.
    bool has_primary() const { return _has_primary; }
    /// Starts a new offer: reads of data owned under the returned id are its receipt.
    std::uint64_t new_offer();
    /// Sets a source with `data` as `selection` (0: under no offer) and waits for the compositor
    /// to have taken it; throws std::runtime_error when it did not.
    void own(Selection selection, SelectionData data, std::uint64_t offer = 0);
    /// What this process serves on `selection`, while its source is the selection.
    std::optional<SelectionData> held(Selection selection) const;
    /// Every data type of another client's `selection`, within `cap` bytes and `limit` in all.
    ClipItem read_all(Selection selection, std::size_t cap, std::chrono::milliseconds limit);
    /// The UTF-8 text of another client's `selection`, if it offers text.
    std::optional<std::string> read_text(Selection selection, std::chrono::milliseconds limit);
    /// Waits up to `timeout` for another client to have read the text of the latest offer.
    bool wait_for_read(std::chrono::milliseconds timeout);
    /// False once the connection broke or the compositor ended the device.
    bool alive() const;

private:
    struct Held {
        SelectionData data;
        zwlr_data_control_source_v1* source = nullptr;
        std::uint64_t offer = 0;
    };

    std::optional<std::string> _receive(Selection selection, const std::string& type,
                                        std::chrono::steady_clock::time_point deadline, std::size_t cap);
    std::vector<std::string> _types(Selection selection) const;

    static void _on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void _on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void _on_primary_selection(void* data, zwlr_data_control_device_v1*,
                                      zwlr_data_control_offer_v1* offer);
    static void _on_finished(void* data, zwlr_data_control_device_v1*);
    static void _on_offer_type(void* data, zwlr_data_control_offer_v1* offer, const char* type);
    static void _on_send(void* data, zwlr_data_control_source_v1* source, const char* type, std::int32_t fd);
    static void _on_cancelled(void* data, zwlr_data_control_source_v1* source);
    void _set_current(Selection selection, zwlr_data_control_offer_v1* offer);

    Connection _connection;
    wl_seat* _seat = nullptr;
    zwlr_data_control_manager_v1* _manager = nullptr;
    zwlr_data_control_device_v1* _device = nullptr;
    bool _ext = false, _has_primary = false;

    mutable std::mutex _mutex;  // guards the fields below
    std::condition_variable _read_changed;
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> _offers;  // announced offers, their types
    std::map<Selection, zwlr_data_control_offer_v1*> _current;                // the other clients' selections
    std::map<Selection, Held> _held;
    std::uint64_t _offer = 0, _read = 0;
    bool _finished = false;
};

}  // namespace murmel::wl
