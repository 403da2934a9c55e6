/*
 * Owns the Wayland display connection and an event thread that reads, dispatches and flushes it,
 * and writes selection data to readers' pipes without blocking. The constructor gathers the
 * globals in one roundtrip so bind() works before start(); _run() then loops over prepare_read,
 * flush, poll, read and dispatch. Other threads create proxies under hold_dispatch(), and sync()
 * pairs numbered wl_display.sync requests with their done callbacks under _mutex. Any connection
 * failure sets _broken and wakes every waiter.
 */
#include "murmel/paster/connection_wayland.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace murmel::wl {

// One pending pipe write: data is sent from offset `written` until all of it is out or the
// deadline passes, then fd is closed.
struct Connection::Transfer {
    int fd = -1;
    std::shared_ptr<const std::string> data;
    std::size_t written = 0;
    std::function<void()> on_done;
    std::chrono::steady_clock::time_point deadline;
};

namespace {

constexpr std::chrono::seconds TRANSFER_LIMIT{5};

const wl_registry_listener REGISTRY_LISTENER = {
    [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
        static_cast<std::vector<Global>*>(data)->push_back({name, interface, version});
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

Connection::Connection() {
    // A reader that closed its end must not kill the process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    _display = wl_display_connect(nullptr);
    if (!_display) throw std::runtime_error("нет связи с Wayland-композитором (WAYLAND_DISPLAY)");
    _registry = wl_display_get_registry(_display);
    wl_registry_add_listener(_registry, &REGISTRY_LISTENER, &_globals);
    // The roundtrip delivers every global before bind() can be called; a wake pipe that failed to
    // open also aborts, since the event thread needs it.
    if (wl_display_roundtrip(_display) < 0 || !_wake.valid()) {
        wl_registry_destroy(_registry);
        wl_display_disconnect(_display);
        throw std::runtime_error("Wayland-композитор не ответил");
    }
}

Connection::~Connection() {
    stop();
    // stop() has joined the event thread, so unfinished transfers are closed here without racing
    // it; their on_done never runs.
    for (auto& t : _transfers) ::close(t->fd);
    wl_registry_destroy(_registry);
    wl_display_flush(_display);
    wl_display_disconnect(_display);
}

std::optional<Global> Connection::global(const char* interface) const {
    for (const Global& g : _globals)
        if (g.interface == interface) return g;
    return std::nullopt;
}

void* Connection::bind(const wl_interface* interface, std::uint32_t max_version, std::uint32_t* version) {
    const auto g = global(interface->name);
    if (!g) return nullptr;
    const std::uint32_t v =
        std::min({g->version, max_version, static_cast<std::uint32_t>(interface->version)});
    if (version) *version = v;
    return wl_registry_bind(_registry, g->name, interface, v);
}

std::vector<std::string> Connection::interfaces() const {
    std::vector<std::string> out;
    for (const Global& g : _globals) out.push_back(g.interface + " v" + std::to_string(g.version));
    return out;
}

void Connection::start() {
    wl_display_flush(_display);
    _thread = std::thread([this] { _run(); });
}

void Connection::stop() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.wake();
    // The wake makes a poll blocked in _run return and see _stop; a thread already joined is not
    // joinable, so a second call, as the destructor makes, only wakes the pipe.
    if (_thread.joinable()) _thread.join();
}

void Connection::_on_sync_done(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<Connection*>(data);
    wl_callback_destroy(callback);
    std::lock_guard lock(self->_mutex);
    ++self->_syncs_done;
    self->_changed.notify_all();
}

bool Connection::sync(std::chrono::milliseconds timeout) {
    static const wl_callback_listener listener = {&Connection::_on_sync_done};
    std::uint64_t ticket = 0;
    {
        // The answer may be read before the listener is set; holding the dispatch keeps it queued.
        auto hold = hold_dispatch();
        std::lock_guard lock(_mutex);
        if (_broken) return false;
        // Tickets are numbered in send order, and the compositor answers syncs in order, so
        // _syncs_done reaching this ticket means every earlier request was answered.
        ticket = ++_syncs_sent;
        wl_callback_add_listener(wl_display_sync(_display), &listener, this);
    }
    flush();
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, timeout, [&] { return _broken || _syncs_done >= ticket; });
    return !_broken && _syncs_done >= ticket;
}

void Connection::flush() {
    // EAGAIN means the socket buffer is full; the rest stays queued and is not a failure.
    if (wl_display_flush(_display) < 0 && errno != EAGAIN) {
        std::lock_guard lock(_mutex);
        _broken = true;
        _changed.notify_all();
    }
    // A partial flush is finished by the event thread.
    _wake.wake();
}

bool Connection::alive() const {
    std::lock_guard lock(_mutex);
    return !_broken;
}

void Connection::send_bytes(int fd, std::shared_ptr<const std::string> data, std::function<void()> on_done) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto t = std::make_unique<Transfer>();
    t->fd = fd;
    t->data = std::move(data);
    t->on_done = std::move(on_done);
    t->deadline = std::chrono::steady_clock::now() + TRANSFER_LIMIT;
    _transfers.push_back(std::move(t));
    _write_transfers();
}

void Connection::_write_transfers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::function<void()>> done;
    std::erase_if(_transfers, [&](const std::unique_ptr<Transfer>& t) {
        while (t->written < t->data->size()) {
            const ssize_t n = ::write(t->fd, t->data->data() + t->written, t->data->size() - t->written);
            if (n > 0) {
                t->written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN before the deadline keeps the transfer for the next pass; after it, or on
            // another error or a zero-byte write, the fd is closed and on_done never runs.
            if (n < 0 && errno == EAGAIN && now < t->deadline) return false;
            ::close(t->fd);  // the reader went away or stalled
            return true;
        }
        ::close(t->fd);
        if (t->on_done) done.push_back(std::move(t->on_done));
        return true;
    });
    // Callbacks run after erase_if, so none runs while _transfers is being iterated.
    for (auto& f : done) f();
}

void Connection::_run() {
    const auto fail = [this] {
        std::lock_guard lock(_mutex);
        _broken = true;
        _changed.notify_all();
    };
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stop) return;
        }
        {
            auto hold = hold_dispatch();
            // prepare_read refuses while events are queued, so those are dispatched first, under
            // the dispatch lock like every dispatch.
            while (wl_display_prepare_read(_display) != 0)
                if (wl_display_dispatch_pending(_display) < 0) return fail();
        }
        bool unflushed = false;
        if (wl_display_flush(_display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(_display);
                return fail();
            }
            unflushed = true;
        }
        std::vector<pollfd> fds{
            {wl_display_get_fd(_display), static_cast<short>(POLLIN | (unflushed ? POLLOUT : 0)), 0},
            {_wake.fds[0], POLLIN, 0}};
        for (const auto& t : _transfers) fds.push_back({t->fd, POLLOUT, 0});
        // With transfers pending, a 100 ms timeout lets stalled ones reach their deadline even
        // when no fd becomes ready.
        const int ready = ::poll(fds.data(), fds.size(), _transfers.empty() ? 1000 : 100);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(_display) < 0) return fail();
        } else {
            // Each successful prepare_read must be ended by either a read or a cancel before the
            // next one.
            wl_display_cancel_read(_display);
        }
        _wake.drain();
        {
            auto hold = hold_dispatch();
            if (wl_display_dispatch_pending(_display) < 0) return fail();
        }
        _write_transfers();
    }
}

}  // namespace murmel::wl
