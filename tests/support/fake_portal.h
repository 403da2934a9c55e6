/*
 * Runs a private dbus-daemon and a scripted D-Bus service for portal-client tests. PrivateBus
 * spawns the daemon in its own TempDir and reads the address it prints through a pipe. FakePortal
 * connects to that address, takes the desktop portal name and serves on a thread that pumps the
 * connection every 20 ms. Each incoming method call is recorded and answered by filter, either
 * from a handler registered with on() or, for a two-argument Get, from the stored properties.
 * Tests inspect calls() or wait_for() and answer Requests with respond(); handlers_, properties_
 * and calls_ are shared between test and serving threads under mutex_.
 */
#pragma once
// Test helpers for the portal client: a private dbus-daemon, and a stand-in for the portal service
// that owns org.freedesktop.portal.Desktop there and answers with scripted handlers.
//
// Threads: the stand-in serves on its own thread; handlers run there. Everything else: any thread.

#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "murmel/base/portal_message_linux.h"
#include "support/temp_dir.h"

// Passed to posix_spawnp so the daemon inherits this process's environment.
extern char** environ;

namespace murmel::testing {

/// A dbus-daemon of its own, listening in a temporary folder; killed by stop() or the destructor.
class PrivateBus {
public:
    // The write end from pipe() has no close-on-exec flag, so the daemon inherits it and is told
    // its descriptor number through --print-address.
    PrivateBus() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        const std::string listen = "--address=unix:dir=" + dir_.path().string();
        const std::string print = "--print-address=" + std::to_string(out[1]);
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), print.c_str(),
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only the parent reads the address, so the child's copy of the read end is closed.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Its complaint that it may not raise its file limit as an unprivileged user is noise.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int failed = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end right away so that read() returns 0 once the daemon
        // exits, instead of blocking on a pipe the parent itself keeps open.
        close(out[1]);
        if (failed != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start dbus-daemon");
        }
        char buffer[512];
        // The address may arrive in several chunks; reading stops at the first newline or at end
        // of file, and only the text before that newline is kept.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
            address_.append(buffer, static_cast<std::size_t>(n));
            if (address_.find('\n') != std::string::npos) break;
        }
        close(out[0]);
        if (auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
        // An empty address means the daemon ended or closed the pipe before printing anything.
        if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
    }
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    // Can be called more than once: pid_ is set to -1 after the daemon is reaped, so the
    // destructor's call does nothing after an explicit stop().
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Holds the daemon's socket; it is removed only after the destructor body's stop() has ended
    // the daemon.
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

/// A method call the stand-in received.
struct PortalCall {
    std::string sender, path, interface, member;
    std::vector<portal::Value> args;
    /// The handle_token of the call's options (its last argument), or "".
    std::string token() const {
        if (args.empty()) return {};
        const auto* options = args.back().get<portal::Dict>();
        const auto* token = options ? portal::find<std::string>(*options, "handle_token") : nullptr;
        return token ? *token : std::string();
    }
    /// Where the portal puts the object for this call's token: "request" or "session".
    std::string object_path(const std::string& kind, const std::string& token) const {
        // Drops the leading ':' of the unique name and turns dots into underscores: sender ":1.42"
        // with token "t1" gives DESKTOP_PATH + "/request/1_42/t1".
        std::string element = sender.substr(1);
        for (char& c : element)
            if (c == '.') c = '_';
        return std::string(portal::DESKTOP_PATH) + "/" + kind + "/" + element + "/" + token;
    }
};

class FakePortal {
public:
    /// The reply's arguments, or none for an error reply.
    using Handler = std::function<std::optional<std::vector<portal::Value>>(const PortalCall&)>;

    // DO_NOT_QUEUE makes the request fail at once when another connection already owns the portal
    // name, so the constructor throws instead of waiting in the queue.
    explicit FakePortal(const std::string& bus_address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(bus_address.c_str(), &error);
        if (!connection_ || !dbus_bus_register(connection_, &error) ||
            dbus_bus_request_name(connection_, portal::DESKTOP_SERVICE, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            const std::string text = error.message ? error.message : "no bus";
            dbus_error_free(&error);
            throw std::runtime_error("fake portal: " + text);
        }
        // Keeps a lost bus, for example after PrivateBus::stop(), from ending the whole test
        // process.
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
        // The filter runs on the serving thread, with this object as its data.
        dbus_connection_add_filter(connection_, &FakePortal::filter, this, nullptr);
        thread_ = std::thread([this] {
            // read_write_dispatch returns false once the connection is gone; stopping_ is checked
            // between rounds, so the destructor waits at most one 20 ms round plus any handler
            // that is running.
            while (!stopping_ && dbus_connection_read_write_dispatch(connection_, 20)) {
            }
        });
    }
    // The thread is joined before the connection is closed, so no dispatch touches it afterwards;
    // a private connection must be closed before its last unref.
    ~FakePortal() {
        stopping_ = true;
        thread_.join();
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    /// Answers `interface`.`member` with `handler` (unhandled calls get an empty reply).
    void on(const std::string& interface, const std::string& member, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[interface + "." + member] = std::move(handler);
    }
    /// Properties.Get(interface, name) answers `value`.
    void set_property(const std::string& interface, const std::string& name, portal::Value value) {
        std::lock_guard lock(mutex_);
        properties_.insert_or_assign(interface + "." + name, std::move(value));
    }
    // Sends on the serving connection from the caller's thread; the flush pushes the signal out
    // before returning, so a test that waits next can see its effect.
    void emit(const std::string& path, const std::string& interface, const std::string& member,
              const std::vector<portal::Value>& args) {
        DBusMessage* signal = dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str());
        DBusMessageIter it;
        dbus_message_iter_init_append(signal, &it);
        for (const auto& arg : args) portal::append_value(&it, arg);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_connection_flush(connection_);
        dbus_message_unref(signal);
    }
    /// The Request's answer: Response(code, results) on the request path of `call`.
    void respond(const PortalCall& call, std::uint32_t code, portal::Dict results = {}) {
        emit(call.object_path("request", call.token()), "org.freedesktop.portal.Request", "Response",
             {code, std::move(results)});
    }
    // Returns a copy, so the test can iterate over it while the serving thread appends.
    std::vector<PortalCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    /// Waits up to `limit` for a call of `member`; the first one.
    std::optional<PortalCall> wait_for(const std::string& member,
                                       std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const {
        // The do-while checks at least once, even with a zero limit, then polls every 5 ms.
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            for (const auto& c : calls())
                if (c.member == member) return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

private:
    // Signals and replies are left to other handlers. The handler is copied under the lock and run
    // outside it, so a handler may call calls(), on() or set_property() without deadlocking on
    // mutex_.
    static DBusHandlerResult filter(DBusConnection* c, DBusMessage* message, void* data) {
        auto* self = static_cast<FakePortal*>(data);
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        PortalCall call{dbus_message_get_sender(message), dbus_message_get_path(message),
                        dbus_message_get_interface(message) ? dbus_message_get_interface(message) : "",
                        dbus_message_get_member(message), portal::message_arguments(message)};
        Handler handler;
        {
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back(call);
            if (auto it = self->handlers_.find(call.interface + "." + call.member); it != self->handlers_.end())
                handler = it->second;
        }
        // With no handler the call gets an empty method return; a handler returning nullopt gets
        // an error reply.
        std::optional<std::vector<portal::Value>> answer = std::vector<portal::Value>{};
        if (handler) answer = handler(call);
        // Any member named Get with two arguments is answered from the properties, whatever its
        // interface. It has already been recorded and its handler has run, but that handler's
        // answer is dropped.
        if (call.member == "Get" && call.args.size() == 2) return self->answer_property(message, call);
        DBusMessage* reply = answer ? dbus_message_new_method_return(message)
                                    : dbus_message_new_error(message, "org.freedesktop.portal.Error.Failed",
                                                             "refused by the fake portal");
        if (answer) {
            DBusMessageIter it;
            dbus_message_iter_init_append(reply, &it);
            for (const auto& arg : *answer) portal::append_value(&it, arg);
        }
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // The stored value goes out inside a variant carrying its own signature; an unknown
    // interface.name pair gets DBUS_ERROR_UNKNOWN_PROPERTY.
    DBusHandlerResult answer_property(DBusMessage* message, const PortalCall& call) {
        std::optional<portal::Value> value;
        {
            std::lock_guard lock(mutex_);
            const auto* interface = call.args[0].get<std::string>();
            const auto* name = call.args[1].get<std::string>();
            if (auto it = properties_.find(*interface + "." + *name); it != properties_.end()) value = it->second;
        }
        DBusMessage* reply = value ? dbus_message_new_method_return(message)
                                   : dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
        if (value) {
            DBusMessageIter it, variant;
            dbus_message_iter_init_append(reply, &it);
            const std::string signature = value->signature();
            dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature.c_str(), &variant);
            portal::append_value(&variant, *value);
            dbus_message_iter_close_container(&it, &variant);
        }
        dbus_connection_send(connection_, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* connection_ = nullptr;
    // Written by the destructor's thread and read by the serving loop, so it has to be atomic.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Mutable so that the const calls() and wait_for() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, portal::Value> properties_;
    std::vector<PortalCall> calls_;
};

}  // namespace murmel::testing
