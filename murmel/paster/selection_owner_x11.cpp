/*
 * Owns X selections from a hidden input-only window, with one thread that reads every X event
 * while callers on other threads hand it work through _mutex and a wake pipe. own() queues a
 * Pending; the thread appends nothing to a property on its window to get a server timestamp,
 * claims the selection with it, confirms with GetSelectionOwner, and records the data in _held.
 * SelectionRequests are answered from _held: TARGETS, TIMESTAMP, or a data target, with large data
 * sent piece by piece through INCR Transfers. Offer numbers link requests to waiters: a full read
 * of the offered text raises _read, a TARGETS request raises _looked, and wait_for_read and
 * wait_for_look block on _changed until the current offer is reached.
 */
#include "murmel/paster/selection_owner_x11.h"

#include "murmel/base/trace.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace murmel {

using Clock = std::chrono::steady_clock;

namespace {

/// A transfer whose requestor stops taking pieces is dropped after this long.
constexpr auto TRANSFER_IDLE_LIMIT = std::chrono::seconds(10);
/// How long own() waits for the server's timestamp and confirmation.
constexpr auto OWN_LIMIT = std::chrono::seconds(3);

}  // namespace

// One INCR transfer to one requestor property. offset counts the bytes sent, and last is when the
// last piece went out, for idle expiry.
struct SelectionOwner::Transfer {
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
    std::size_t offset = 0;
    std::uint64_t offer = 0;  // non-zero: the transfer's end is the offer's receipt
    Clock::time_point last = Clock::now();
};

// Shared between the own() caller and the serving thread. sent means a stamp was asked for, done
// means the thread decided, and owned means the server confirmed the claim.
struct SelectionOwner::Pending {
    xcb_atom_t selection = XCB_ATOM_NONE;
    SelectionData data;
    std::uint64_t offer = 0;
    bool sent = false, done = false, owned = false;
};

// The 1x1 window sits off screen with override-redirect, and selects property changes so the
// stamp's PropertyNotify arrives. The values follow the mask's bit order, override-redirect before
// the event mask.
SelectionOwner::SelectionOwner() {
    auto connection = x11::connect();
    if (!connection) throw std::runtime_error("нет связи с X-сервером (DISPLAY)");
    _connection = std::move(connection->first);
    xcb_connection_t* c = _connection.get();
    const xcb_window_t root = x11::root_of(c, connection->second);
    _window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, _window, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const auto a = x11::atoms(
        c, {"CLIPBOARD", "PRIMARY", "TARGETS", "TIMESTAMP", "INCR", "_VOXLET_STAMP", "INTEGER", "ATOM"});
    _atom_clipboard = a[0], _atom_primary = a[1], _atom_targets = a[2], _atom_timestamp = a[3],
    _atom_incr = a[4];
    _atom_stamp = a[5], _atom_integer = a[6], _atom_atom = a[7];
    // Data larger than this is sent through INCR.
    _max_bytes = x11::max_property_bytes(c);
    xcb_flush(c);
    // Non-blocking, so _wake never blocks and the drain loop in _serve stops once the pipe is
    // empty.
    if (::pipe2(_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    // The thread starts last, after every member it reads is set.
    _thread = std::thread([this] { _serve(); });
}

// The stop flag is set under the lock, then the wake makes poll return, so _serve sees it at the
// top of its loop before the join.
SelectionOwner::~SelectionOwner() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake();
    _thread.join();
    ::close(_wake_pipe[0]);
    ::close(_wake_pipe[1]);
}

// Offers are numbered from 1; an offer of 0 in Held or Transfer means no receipt is tracked.
std::uint64_t SelectionOwner::new_offer() {
    std::lock_guard lock(_mutex);
    return ++_offer;
}

// Blocks up to OWN_LIMIT for the serving thread's decision. A broken connection, a timeout or an
// unconfirmed claim throws, and on timeout or an unconfirmed claim the entry is taken off the
// queue first.
void SelectionOwner::own(Selection selection, SelectionData data, std::uint64_t offer) {
    auto pending = std::make_shared<Pending>();
    pending->selection = _selection_atom(selection);
    pending->data = std::move(data);
    pending->offer = offer;
    std::unique_lock lock(_mutex);
    if (_broken) throw std::runtime_error("связь с X-сервером прервана");
    _pending.push_back(pending);
    lock.unlock();
    _wake();
    lock.lock();
    if (!_changed.wait_for(lock, OWN_LIMIT, [&] { return pending->done || _broken; }) || !pending->owned) {
        std::erase(_pending, pending);
        throw std::runtime_error("X-сервер не отдал буфер обмена");
    }
}

// A copy of the served data, or none once a SelectionClear or a broken connection removed it.
std::optional<SelectionData> SelectionOwner::held(Selection selection) const {
    std::lock_guard lock(_mutex);
    auto it = _held.find(_selection_atom(selection));
    if (it == _held.end()) return std::nullopt;
    return it->second.data;
}

// Waits for the offer that is current at the call. With _offer 5 and _read 4, it returns true only
// after a text read of offer 5 or later; a timeout or a break gives false.
bool SelectionOwner::wait_for_read(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    const std::uint64_t offer = _offer;
    return _changed.wait_for(lock, timeout, [&] { return _read >= offer || _broken; }) && _read >= offer;
}

// old is the value before the increment. Held entries of offer 5 move to 6, so a read already
// recorded for 5 no longer satisfies wait_for_read.
void SelectionOwner::renew_offer() {
    std::lock_guard lock(_mutex);
    const std::uint64_t old = _offer++;
    for (auto& [atom, held] : _held)
        if (held.offer == old) held.offer = _offer;
}

bool SelectionOwner::wait_for_look(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    const std::uint64_t offer = _offer;
    return _changed.wait_for(lock, timeout, [&] { return _looked >= offer || _broken; }) && _looked >= offer;
}

bool SelectionOwner::alive() const {
    std::lock_guard lock(_mutex);
    return !_broken;
}

// Every value other than Primary maps to CLIPBOARD.
xcb_atom_t SelectionOwner::_selection_atom(Selection selection) const {
    return selection == Selection::Primary ? _atom_primary : _atom_clipboard;
}

// A failed write is ignored: a full non-blocking pipe already holds bytes, so poll wakes anyway.
void SelectionOwner::_wake() {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(_wake_pipe[1], &byte, 1);
}

// The loop order is: hand new own() calls to the server, handle every queued event, stop on a
// connection error, expire idle transfers, flush, then sleep in poll on the X socket and the wake
// pipe.
void SelectionOwner::_serve() {
    xcb_connection_t* c = _connection.get();
    while (true) {
        {
            std::lock_guard lock(_mutex);
            if (_stop) return;
            // New own() calls: ask for a timestamp (a PropertyNotify on the own window).
            bool ask = false;
            // One stamp serves every entry newly marked sent; _on_property claims all sent entries
            // with its time.
            for (auto& p : _pending)
                if (!p->sent) p->sent = ask = true;
            if (ask) {
                // A zero-length append changes no data, but the server still sends a
                // PropertyNotify carrying its current time.
                xcb_change_property(c, XCB_PROP_MODE_APPEND, _window, _atom_stamp, _atom_integer, 32, 0,
                                    nullptr);
                xcb_flush(c);
            }
        }
        while (auto event = x11::Reply<xcb_generic_event_t>(xcb_poll_for_event(c))) _handle(event.get());
        // On a connection error, ownership and waiters are released and the thread ends. Later
        // own() calls throw, and the wait functions return false.
        if (xcb_connection_has_error(c)) {
            std::lock_guard lock(_mutex);
            _broken = true;
            _held.clear();
            _changed.notify_all();
            return;
        }
        _expire_transfers();
        xcb_flush(c);
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {_wake_pipe[0], POLLIN, 0}};
        ::poll(fds, 2, _transfers.empty() ? -1 : 1000);
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(_wake_pipe[0], drain, sizeof drain) > 0) {
            }
        }
    }
}

void SelectionOwner::_handle(const xcb_generic_event_t* event) {
    // Masking 0x7F drops the sent-event flag, so events delivered by SendEvent are dispatched too.
    switch (event->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST:
            _on_request(reinterpret_cast<const xcb_selection_request_event_t*>(event));
            break;
        case XCB_PROPERTY_NOTIFY:
            _on_property(reinterpret_cast<const xcb_property_notify_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR:
            _on_clear(reinterpret_cast<const xcb_selection_clear_event_t*>(event));
            break;
        default:
            break;  // errors (a requestor window that vanished) end nothing here
    }
}

// The stamp and INCR progress both arrive as PropertyNotify. Stamp handling copies the sent
// entries under the lock and makes the X round trips without it.
void SelectionOwner::_on_property(const xcb_property_notify_event_t* event) {
    xcb_connection_t* c = _connection.get();
    if (event->window == _window && event->atom == _atom_stamp && event->state == XCB_PROPERTY_NEW_VALUE) {
        std::vector<std::shared_ptr<Pending>> sent;
        {
            std::lock_guard lock(_mutex);
            for (auto& p : _pending)
                if (p->sent) sent.push_back(p);
        }
        for (auto& p : sent) {
            // Claiming with the stamp's time gives _held a real time, used to answer TIMESTAMP and
            // to judge SelectionClear.
            xcb_set_selection_owner(c, _window, p->selection, event->time);
            x11::Reply<xcb_get_selection_owner_reply_t> r(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, p->selection), nullptr));
            std::lock_guard lock(_mutex);
            p->owned = r && r->owner == _window;
            // This replaces whatever was held for that selection before.
            if (p->owned) _held[p->selection] = Held{p->data, event->time, p->offer};
            p->done = true;
            std::erase(_pending, p);
        }
        std::lock_guard lock(_mutex);
        _changed.notify_all();
        return;
    }
    // Only a requestor deleting a transfer's property moves it on.
    if (event->state != XCB_PROPERTY_DELETE) return;
    auto it = std::find_if(_transfers.begin(), _transfers.end(), [&](const auto& t) {
        return t->requestor == event->window && t->property == event->atom;
    });
    if (it == _transfers.end()) return;
    Transfer& t = **it;
    // With _max_bytes 100 and 250 bytes, the deletions write pieces of 100, 100, 50 and then 0.
    const std::size_t piece = std::min(_max_bytes, t.bytes.size() - t.offset);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                        static_cast<std::uint32_t>(piece), t.bytes.data() + t.offset);
    t.offset += piece;
    t.last = Clock::now();
    if (piece == 0) {  // the empty piece ends the transfer
        const std::uint64_t offer = t.offer;
        const xcb_window_t requestor = t.requestor;
        _transfers.erase(it);
        // Property events on the requestor stop only when no other transfer still targets that
        // window.
        if (std::none_of(_transfers.begin(), _transfers.end(),
                         [&](const auto& o) { return o->requestor == requestor; })) {
            const std::uint32_t none = 0;
            xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &none);
        }
        // The receipt comes only after the whole text has gone.
        if (offer) _read_done(offer);
    }
    xcb_flush(c);
}

// A clear older than this ownership's claim is ignored. A claim time of XCB_CURRENT_TIME clears on
// any event.
void SelectionOwner::_on_clear(const xcb_selection_clear_event_t* event) {
    std::lock_guard lock(_mutex);
    auto it = _held.find(event->selection);
    if (it != _held.end() && (it->second.since == XCB_CURRENT_TIME || event->time >= it->second.since))
        _held.erase(it);
}

// Held is copied under the lock, so the answer's X calls run without it.
void SelectionOwner::_on_request(const xcb_selection_request_event_t* request) {
    std::optional<Held> held;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _held.find(request->selection); it != _held.end()) held = it->second;
    }
    // Obsolete clients name no property: the target's name serves as one.
    const xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
    const bool answered = held && _answer(request, property, *held);
    // Property None tells the requestor the conversion was refused.
    _notify(request, answered ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE));
}

bool SelectionOwner::_answer(const xcb_selection_request_event_t* request, xcb_atom_t property,
                             const Held& held) {
    xcb_connection_t* c = _connection.get();
    // The cache is touched only on the serving thread, so it needs no lock.
    auto atom_of = [&](const std::string& name) {
        auto [it, added] = _atom_cache.try_emplace(name, XCB_ATOM_NONE);
        if (added) it->second = x11::atom(c, name);
        return it->second;
    };
    if (request->target == _atom_targets) {
        std::vector<xcb_atom_t> list{_atom_targets, _atom_timestamp};
        for (const auto& t : held.data.targets()) list.push_back(atom_of(t));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, _atom_atom, 32,
                            static_cast<std::uint32_t>(list.size()), list.data());
        // Requests from this process's own window are not counted as looks or reads.
        if (held.offer != 0 && request->requestor != _window) {
            trace_point("selection-targets-asked");
            _looked_at(held.offer);
        }
        return true;
    }
    if (request->target == _atom_timestamp) {
        const std::uint32_t since = held.since;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, _atom_integer, 32, 1,
                            &since);
        return true;
    }
    // Each data request costs a round trip for the target's name.
    const std::string target = x11::atom_name(c, request->target);
    const std::optional<TargetData> data = held.data.convert(target);
    if (!data) return false;  // MULTIPLE and unknown targets are refused
    const bool receipt = held.offer != 0 && held.data.is_text_read(target) && request->requestor != _window;
    const xcb_atom_t type = atom_of(data->type);
    // Small data fits in one property and counts as read right away.
    if (data->bytes.size() <= _max_bytes) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8,
                            static_cast<std::uint32_t>(data->bytes.size()), data->bytes.data());
        if (receipt) _read_done(held.offer);
        return true;
    }
    // INCR: announce the size, then write a piece each time the requestor deletes the property.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selecting property changes on the requestor's window lets the deletions that drive the INCR
    // reach _on_property.
    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
    // The announced size is clamped to 32 bits.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->bytes.size(), UINT32_MAX));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, _atom_incr, 32, 1, &size);
    auto t = std::make_unique<Transfer>();
    t->requestor = request->requestor;
    t->property = property;
    t->type = type;
    t->bytes = data->bytes;
    // Only a text read of an offer reports a receipt when the transfer ends.
    t->offer = receipt ? held.offer : 0;
    _transfers.push_back(std::move(t));
    return true;
}

void SelectionOwner::_notify(const xcb_selection_request_event_t* request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    // With no event mask, the SelectionNotify goes to the client that created the requestor
    // window.
    xcb_send_event(_connection.get(), 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(_connection.get());
}

void SelectionOwner::_read_done(std::uint64_t offer) {
    std::lock_guard lock(_mutex);
    // max keeps _read from falling when an older offer's read finishes late.
    _read = std::max(_read, offer);
    _changed.notify_all();
}

void SelectionOwner::_looked_at(std::uint64_t offer) {
    std::lock_guard lock(_mutex);
    _looked = std::max(_looked, offer);
    _changed.notify_all();
}

void SelectionOwner::_expire_transfers() {
    const auto now = Clock::now();
    // A transfer dropped here never reports its receipt.
    std::erase_if(_transfers, [&](const auto& t) { return now - t->last > TRANSFER_IDLE_LIMIT; });
}

}  // namespace murmel
