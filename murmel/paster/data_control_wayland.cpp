/*
 * Reads and owns the Wayland clipboard and primary selection through the data-control protocol,
 * using the ext or the wlr version behind one code path. The constructor binds the manager and
 * seat, creates a device and syncs once so _current holds the present offers. Listeners on the
 * event thread record offers and their types and serve owned data from _held through
 * Connection::send_bytes. Callers on other threads read through _receive and own selections
 * through own(), with all shared state under _mutex. The _offer and _read counters let a caller
 * wait until owned text was fully read by another client.
 */
#include "murmel/paster/data_control_wayland.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "ext-data-control-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace murmel::wl {
namespace {

// The two protocols must agree request by request for the shared code path.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE ==
              ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION ==
              ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_OFFER == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_DESTROY == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
// Matching listener sizes back the use of one zwlr listener table for ext objects too.
static_assert(sizeof(ext_data_control_device_v1_listener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(ext_data_control_source_v1_listener) == sizeof(zwlr_data_control_source_v1_listener));
static_assert(sizeof(ext_data_control_offer_v1_listener) == sizeof(zwlr_data_control_offer_v1_listener));

/// zwlr version 2 brings the primary selection; ext has it from version 1.
constexpr std::uint32_t WLR_PRIMARY_VERSION = 2;
// Time allowed for each sync with the compositor in the constructor and in own().
constexpr std::chrono::milliseconds ANSWER_LIMIT{2000};

wl_proxy* proxy(void* object) { return static_cast<wl_proxy*>(object); }

/// Sends an object's destructor request (the same opcode under both protocols).
void destroy(void* object, std::uint32_t opcode) {
    // WL_MARSHAL_FLAG_DESTROY sends the request and frees the proxy in one call, at the object's
    // own version.
    wl_proxy_marshal_flags(proxy(object), opcode, nullptr, wl_proxy_get_version(proxy(object)),
                           WL_MARSHAL_FLAG_DESTROY);
}

/// Plain text types in order of preference, and whether each is Latin-1.
constexpr std::pair<const char*, bool> TEXT_TYPES[] = {
    {MIME_TEXT_TARGET, false}, {UTF8_TARGET, false}, {"text/plain", false}, {LATIN1_TARGET, true}};

/// The types a source offers for `data`. A text offer leads with the MIME types Wayland clients
/// look for, adding plain `text/plain` (which they read as UTF-8), then the X11 names that
/// XWayland clients ask for.
std::vector<std::string> offered_types(const SelectionData& data) {
    std::vector<std::string> types = data.targets();
    // Data that is not UTF-8 text offers just its own targets.
    if (!data.is_text_read(UTF8_TARGET)) return types;
    std::vector<std::string> text{MIME_TEXT_TARGET, "text/plain"};
    for (std::string& type : types)
        if (std::find(text.begin(), text.end(), type) == text.end()) text.push_back(std::move(type));
    return text;
}

std::optional<std::string> convert(const SelectionData& data, const std::string& type) {
    if (auto answer = data.convert(type)) return std::move(answer->bytes);
    // text/plain may be offered without being a target, so it is served from the UTF-8 text.
    if (type == "text/plain" && data.is_text_read(UTF8_TARGET)) return data.plain_text();
    return std::nullopt;
}

bool is_text_read(const SelectionData& data, const std::string& type) {
    // text/plain counts as a text read by the same rule, so a read through it still completes the
    // receipt.
    return data.is_text_read(type) || (type == "text/plain" && data.is_text_read(UTF8_TARGET));
}

}  // namespace

DataControl::DataControl() {
    // The ext protocol is preferred when offered; otherwise zwlr is bound, and bind returns
    // nullptr when neither is.
    const bool ext = _connection.global(ext_data_control_manager_v1_interface.name).has_value();
    const wl_interface* manager =
        ext ? &ext_data_control_manager_v1_interface : &zwlr_data_control_manager_v1_interface;
    std::uint32_t version = 0;
    _manager =
        static_cast<zwlr_data_control_manager_v1*>(_connection.bind(manager, WLR_PRIMARY_VERSION, &version));
    if (!_manager)
        throw std::runtime_error(
            "Wayland-композитор не даёт программам доступа к буферу обмена (нет протокола data-control)");
    _ext = ext;
    // Example: zwlr bound at version 1 leaves _has_primary false, and own() then ignores
    // Selection::Primary.
    _has_primary = ext || version >= WLR_PRIMARY_VERSION;
    _seat = static_cast<wl_seat*>(_connection.bind(&wl_seat_interface, 1));
    if (!_seat) {
        // The manager proxy is freed locally, without a destructor request, before the throw.
        wl_proxy_destroy(proxy(_manager));
        throw std::runtime_error("у Wayland-композитора нет устройства ввода (wl_seat)");
    }
    // Created with the chosen protocol's device interface, so its offers get the matching one.
    _device = reinterpret_cast<zwlr_data_control_device_v1*>(wl_proxy_marshal_flags(
        proxy(_manager), ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE,
        _ext ? &ext_data_control_device_v1_interface : &zwlr_data_control_device_v1_interface,
        wl_proxy_get_version(proxy(_manager)), 0, nullptr, _seat));
    static const zwlr_data_control_device_v1_listener device_listener = {
        &DataControl::_on_data_offer, &DataControl::_on_selection, &DataControl::_on_finished,
        &DataControl::_on_primary_selection};
    zwlr_data_control_device_v1_add_listener(_device, &device_listener, this);
    // The listener is set before start(), since the event thread may dispatch the device's events
    // as soon as it runs.
    _connection.start();
    // The current selections are known once the first answer is in.
    if (!_connection.sync(ANSWER_LIMIT)) throw std::runtime_error("Wayland-композитор не ответил");
}

DataControl::~DataControl() {
    // No listener may run while the proxies go.
    _connection.stop();
    for (auto& [s, held] : _held) destroy(held.source, ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
    for (auto& [offer, types] : _offers) destroy(offer, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
    destroy(_device, ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
    destroy(_manager, ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
    wl_proxy_destroy(proxy(_seat));
    _connection.flush();
}

const char* DataControl::protocol() const {
    return _ext ? ext_data_control_manager_v1_interface.name : zwlr_data_control_manager_v1_interface.name;
}

bool DataControl::alive() const {
    std::lock_guard lock(_mutex);
    return !_finished && _connection.alive();
}

std::uint64_t DataControl::new_offer() {
    std::lock_guard lock(_mutex);
    // Numbers start at 1, since an offer of 0 marks an own() call that wants no read receipt.
    return ++_offer;
}

void DataControl::own(Selection selection, SelectionData data, std::uint64_t offer) {
    // Without primary support the call returns without error and owns nothing.
    if (selection == Selection::Primary && !_has_primary) return;
    static const zwlr_data_control_source_v1_listener source_listener = {&DataControl::_on_send,
                                                                         &DataControl::_on_cancelled};
    zwlr_data_control_source_v1* source = nullptr;
    {
        // Doing all of this under _mutex means _on_send cannot look up _held before the new entry
        // is in it.
        std::lock_guard lock(_mutex);
        if (_finished) throw std::runtime_error("Wayland-композитор закрыл доступ к буферу обмена");
        source = reinterpret_cast<zwlr_data_control_source_v1*>(wl_proxy_marshal_flags(
            proxy(_manager), ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE,
            _ext ? &ext_data_control_source_v1_interface : &zwlr_data_control_source_v1_interface,
            wl_proxy_get_version(proxy(_manager)), 0, nullptr));
        zwlr_data_control_source_v1_add_listener(source, &source_listener, this);
        for (const std::string& type : offered_types(data))
            zwlr_data_control_source_v1_offer(source, type.c_str());
        if (selection == Selection::Clipboard)
            zwlr_data_control_device_v1_set_selection(_device, source);
        else
            zwlr_data_control_device_v1_set_primary_selection(_device, source);
        // The source this one replaces is cancelled by the compositor and destroyed then.
        _held.insert_or_assign(selection, Held{std::move(data), source, offer});
    }
    if (!_connection.sync(ANSWER_LIMIT)) throw std::runtime_error("Wayland-композитор не ответил");
    std::lock_guard lock(_mutex);
    const auto it = _held.find(selection);
    // A missing or different source after the sync means _on_cancelled already removed it: the
    // compositor replaced or refused it.
    if (it == _held.end() || it->second.source != source)
        throw std::runtime_error("Wayland-композитор не принял данные для буфера обмена");
}

std::optional<SelectionData> DataControl::held(Selection selection) const {
    std::lock_guard lock(_mutex);
    const auto it = _held.find(selection);
    if (it == _held.end()) return std::nullopt;
    // A copy is returned, so the caller does not keep _mutex held.
    return it->second.data;
}

bool DataControl::wait_for_read(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    // True once the latest new_offer() number was marked read; a later new_offer() call makes it
    // false again until its own read.
    return _read_changed.wait_for(lock, timeout, [&] { return _read == _offer && _offer != 0; });
}

std::vector<std::string> DataControl::_types(Selection selection) const {
    std::lock_guard lock(_mutex);
    const auto current = _current.find(selection);
    if (current == _current.end()) return {};
    const auto offer = _offers.find(current->second);
    // Empty when the selection is empty or its offer has no recorded types.
    return offer == _offers.end() ? std::vector<std::string>{} : offer->second;
}

ClipItem DataControl::read_all(Selection selection, std::size_t cap, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Events sent before this call (another client's new selection) are handled first.
    if (!_connection.sync(limit)) return {};
    ClipItem item;
    ContentsBudget budget(cap);
    // Each type gets what is left of the cap; a failed read or one budget.take refuses is dropped,
    // and the shared deadline ends the loop.
    for (const std::string& type : targets_to_keep(_types(selection))) {
        auto bytes = _receive(selection, type, deadline, budget.left());
        if (bytes && budget.take(bytes->size())) item.emplace_back(type, std::move(*bytes));
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return item;
}

std::optional<std::string> DataControl::read_text(Selection selection, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!_connection.sync(limit)) return std::nullopt;
    const std::vector<std::string> types = _types(selection);
    for (const auto& [type, latin1] : TEXT_TYPES) {
        if (std::find(types.begin(), types.end(), type) == types.end()) continue;
        // Text types are tried in TEXT_TYPES order and the first complete read wins; a Latin-1
        // answer is converted to UTF-8.
        auto bytes = _receive(selection, type, deadline, RESTORE_CAP_BYTES);
        if (bytes) return latin1 ? utf8_from_latin1(*bytes) : std::move(*bytes);
    }
    return std::nullopt;
}

std::optional<std::string> DataControl::_receive(Selection selection, const std::string& type,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 std::size_t cap) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    {
        // Under the lock the offer cannot be destroyed by a new selection meanwhile.
        std::lock_guard lock(_mutex);
        const auto current = _current.find(selection);
        if (current == _current.end()) {
            ::close(fds[0]);
            ::close(fds[1]);
            return std::nullopt;
        }
        // The write end goes to the compositor, which hands it to the selection's owner.
        zwlr_data_control_offer_v1_receive(current->second, type.c_str(), fds[1]);
    }
    // Flushing sends the request carrying the fd before our copy of the write end is closed; read
    // returns 0 only once the owner closes its copy too.
    _connection.flush();
    ::close(fds[1]);
    std::string bytes;
    bool complete = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed each pass, so the deadline bounds the whole read, not each
        // poll.
        if (left.count() <= 0) break;
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only end of file counts as complete; a read error, a timeout or passing cap all
            // return none, so partial data is never returned.
            complete = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Example: with cap 100, chunks of 64 and 64 bytes stop at 128, and the read is rejected.
        if (bytes.size() > cap) break;
    }
    ::close(fds[0]);
    if (!complete || bytes.size() > cap) return std::nullopt;
    return bytes;
}

void DataControl::_on_data_offer(void* data, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<DataControl*>(data);
    static const zwlr_data_control_offer_v1_listener offer_listener = {&DataControl::_on_offer_type};
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, self);
    std::lock_guard lock(self->_mutex);
    // Starts an empty type list; the offer's type events follow and _on_offer_type appends to it.
    self->_offers[offer];
}

void DataControl::_on_offer_type(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto* self = static_cast<DataControl*>(data);
    std::lock_guard lock(self->_mutex);
    self->_offers[offer].emplace_back(type);
}

void DataControl::_on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static_cast<DataControl*>(data)->_set_current(Selection::Clipboard, offer);
}

void DataControl::_on_primary_selection(void* data, zwlr_data_control_device_v1*,
                                        zwlr_data_control_offer_v1* offer) {
    static_cast<DataControl*>(data)->_set_current(Selection::Primary, offer);
}

void DataControl::_set_current(Selection selection, zwlr_data_control_offer_v1* offer) {
    std::lock_guard lock(_mutex);
    // A null offer means the selection was cleared.
    if (offer)
        _current[selection] = offer;
    else
        _current.erase(selection);
    // Offers that are no selection any more are done with.
    std::erase_if(_offers, [&](const auto& entry) {
        // Example: a new clipboard offer replaces the old one, which is destroyed, while the
        // primary's offer is kept; an offer serving both selections lives until neither holds it.
        for (const auto& [s, current] : _current)
            if (current == entry.first) return false;
        destroy(entry.first, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
        return true;
    });
}

void DataControl::_on_finished(void* data, zwlr_data_control_device_v1*) {
    auto* self = static_cast<DataControl*>(data);
    std::lock_guard lock(self->_mutex);
    // Once finished, alive() is false and own() throws; waiters in wait_for_read are woken but
    // their condition stays false.
    self->_finished = true;
    self->_read_changed.notify_all();
}

void DataControl::_on_send(void* data, zwlr_data_control_source_v1* source, const char* type,
                           std::int32_t fd) {
    auto* self = static_cast<DataControl*>(data);
    std::optional<std::string> bytes;
    bool receipt = false;
    std::uint64_t offer = 0;
    {
        std::lock_guard lock(self->_mutex);
        // Both selections are scanned; the source matches at most one entry, since each own()
        // creates a new source.
        for (const auto& [s, held] : self->_held) {
            if (held.source != source) continue;
            bytes = convert(held.data, type);
            // A receipt is wanted only for a nonzero offer and a text type.
            receipt = held.offer != 0 && is_text_read(held.data, type);
            offer = held.offer;
        }
    }
    if (!bytes) {
        ::close(fd);
        return;
    }
    std::function<void()> on_done;
    if (receipt)
        on_done = [self, offer] {
            std::lock_guard lock(self->_mutex);
            // The read counts only if no newer new_offer() number was taken meanwhile; a stale
            // completion still wakes waiters, who check again.
            if (offer == self->_offer) self->_read = offer;
            self->_read_changed.notify_all();
        };
    self->_connection.send_bytes(fd, std::make_shared<const std::string>(std::move(*bytes)),
                                 std::move(on_done));
}

void DataControl::_on_cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* self = static_cast<DataControl*>(data);
    {
        std::lock_guard lock(self->_mutex);
        // The compositor cancels a source it replaced or refused; removing it from _held lets the
        // check in own() after the sync see that.
        std::erase_if(self->_held, [&](const auto& entry) { return entry.second.source == source; });
    }
    destroy(source, ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
}

}  // namespace murmel::wl
