#pragma once
// One connection to the Wayland compositor ($WAYLAND_DISPLAY) with a thread of its own that reads
// and dispatches its events, so listeners run there while callers on other threads send requests
// and wait for the compositor's answers. It also writes data handed to other clients through
// pipes (the data-control `send` event) without blocking the event thread.
//
// Threads: the event thread runs every listener and the writes; the other public methods may be
// called from any thread except the event thread.

#include <wayland-client.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "murmel/base/wake_pipe.h"

namespace murmel::wl {

/// One global the compositor offers.
struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

class Connection {
public:
    /// Connects and lists the globals; throws std::runtime_error without a compositor.
    Connection();
    /// Stops the event thread and disconnects; the owner destroys its proxies first.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// The global named `interface`, if the compositor offers it.
    std::optional<Global> global(const char* interface) const;
    /// Binds the global of `interface` at its version, at most `max_version`; nullptr when it is
    /// not offered. Call before start().
    void* bind(const wl_interface* interface, std::uint32_t max_version, std::uint32_t* version = nullptr);
    /// Every global's interface name (for diagnostics).
    std::vector<std::string> interfaces() const;

    /// Starts the event thread; the proxies bound so far have their listeners.
    void start();
    /// Stops the event thread (no listener runs after it returns); the owner's destructor calls
    /// it before destroying its proxies.
    void stop();
    /// Waits until the compositor answered every request sent so far and the event thread ran the
    /// listeners of the events before that answer; false on a time-out or a broken connection.
    bool sync(std::chrono::milliseconds timeout);
    /// Sends the requests buffered so far.
    void flush();
    /// False once the connection broke.
    bool alive() const;
    /// Holds the event thread between two dispatches while a new proxy gets its listener.
    std::unique_lock<std::mutex> hold_dispatch() { return std::unique_lock(_dispatch_mutex); }

    /// Writes `data` to `fd` and closes it; `on_done` runs once every byte was written. Event
    /// thread only (from a listener). A reader that stalls for 5 s is given up.
    void send_bytes(int fd, std::shared_ptr<const std::string> data, std::function<void()> on_done);

    wl_display* display() const { return _display; }

private:
    struct Transfer;

    void _run();
    void _write_transfers();
    static void _on_sync_done(void* data, wl_callback* callback, std::uint32_t);

    wl_display* _display = nullptr;
    wl_registry* _registry = nullptr;
    std::vector<Global> _globals;  // as listed at connection time
    WakePipe _wake;

    std::mutex _dispatch_mutex;  // held by the event thread while it dispatches
    mutable std::mutex _mutex;   // guards the fields below
    std::condition_variable _changed;
    std::uint64_t _syncs_sent = 0, _syncs_done = 0;
    bool _stop = false, _broken = false;

    std::vector<std::unique_ptr<Transfer>> _transfers;  // event thread only
    std::thread _thread;
};

}  // namespace murmel::wl
