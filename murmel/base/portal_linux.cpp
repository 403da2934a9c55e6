// The portal client over libdbus. One private connection per Portal and one thread that polls its
// socket and a wake pipe, dispatches what arrived (replies, Response and other signals) and expires
// the requests whose time is up. Other threads send through the same connection (libdbus locks it);
// whatever they queue or read wakes the thread.

#include "murmel/base/portal_linux.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "murmel/base/dbus_handles_linux.h"
#include "murmel/base/log.h"
#include "murmel/base/portal_message_linux.h"
#include "murmel/base/wake_pipe.h"

namespace murmel::portal {
namespace {

using Clock = std::chrono::steady_clock;

// The standard desktop portal interfaces: a Request object carries the Response signal of one
// call, and a Session object carries its Closed signal.
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
constexpr const char* SESSION_INTERFACE = "org.freedesktop.portal.Session";

using dbus::Error;
using dbus::Message;

// Declared ahead because SignatureOf recurses into struct fields.
std::string signature_of(const Value& value);

// Maps each alternative of Value's variant to its D-Bus type code. Containers build theirs from
// parts: a Struct of a string and a uint32 gives "(su)", and an Array whose element_signature is
// "s" gives "as".
struct SignatureOf {
    std::string operator()(bool) const { return "b"; }
    std::string operator()(std::int32_t) const { return "i"; }
    std::string operator()(std::uint32_t) const { return "u"; }
    std::string operator()(std::int64_t) const { return "x"; }
    std::string operator()(std::uint64_t) const { return "t"; }
    std::string operator()(double) const { return "d"; }
    std::string operator()(const std::string&) const { return "s"; }
    std::string operator()(const ObjectPath&) const { return "o"; }
    // Every Dict goes out as a string-keyed map of variants, whatever its values hold.
    std::string operator()(const Dict&) const { return "a{sv}"; }
    std::string operator()(const Array& a) const { return "a" + a.element_signature; }
    std::string operator()(const Struct& s) const {
        std::string sig = "(";
        for (const Value& field : s.fields) sig += signature_of(field);
        return sig + ")";
    }
};

std::string signature_of(const Value& value) { return std::visit(SignatureOf{}, value.data); }

// libdbus signals running out of memory through these false returns, so they become
// std::bad_alloc.
void need(dbus_bool_t ok) {
    if (!ok) throw std::bad_alloc();
}

void append(DBusMessageIter* it, const Value& value);

template <class T>
void append_basic(DBusMessageIter* it, int type, T v) {
    need(dbus_message_iter_append_basic(it, type, &v));
}

struct Appender {
    DBusMessageIter* it;
    // dbus_bool_t is an integer type, hence the explicit TRUE and FALSE.
    void operator()(bool v) const { append_basic<dbus_bool_t>(it, DBUS_TYPE_BOOLEAN, v ? TRUE : FALSE); }
    void operator()(std::int32_t v) const { append_basic<dbus_int32_t>(it, DBUS_TYPE_INT32, v); }
    void operator()(std::uint32_t v) const { append_basic<dbus_uint32_t>(it, DBUS_TYPE_UINT32, v); }
    void operator()(std::int64_t v) const { append_basic<dbus_int64_t>(it, DBUS_TYPE_INT64, v); }
    void operator()(std::uint64_t v) const { append_basic<dbus_uint64_t>(it, DBUS_TYPE_UINT64, v); }
    void operator()(double v) const { append_basic<double>(it, DBUS_TYPE_DOUBLE, v); }
    void operator()(const std::string& v) const { append_basic<const char*>(it, DBUS_TYPE_STRING, v.c_str()); }
    void operator()(const ObjectPath& v) const {
        append_basic<const char*>(it, DBUS_TYPE_OBJECT_PATH, v.value.c_str());
    }
    // Each entry is a dict entry holding the key and a variant whose signature is computed from
    // the value, so values of different types share one a{sv}.
    void operator()(const Dict& d) const {
        DBusMessageIter array;
        need(dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &array));
        for (const auto& [key, value] : d) {
            DBusMessageIter entry, variant;
            need(dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry));
            append_basic<const char*>(&entry, DBUS_TYPE_STRING, key.c_str());
            const std::string sig = signature_of(value);
            need(dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, sig.c_str(), &variant));
            append(&variant, value);
            // Containers close innermost first, each one on the parent iterator it was opened
            // from.
            need(dbus_message_iter_close_container(&entry, &variant));
            need(dbus_message_iter_close_container(&array, &entry));
        }
        need(dbus_message_iter_close_container(it, &array));
    }
    void operator()(const Array& a) const {
        DBusMessageIter array;
        // An empty Array still needs element_signature, because the container's type is fixed when
        // it is opened.
        need(dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, a.element_signature.c_str(), &array));
        for (const Value& item : a.items) append(&array, item);
        need(dbus_message_iter_close_container(it, &array));
    }
    void operator()(const Struct& s) const {
        DBusMessageIter fields;
        // A struct's signature comes from the fields as they are appended, so none is passed.
        need(dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &fields));
        for (const Value& field : s.fields) append(&fields, field);
        need(dbus_message_iter_close_container(it, &fields));
    }
};

void append(DBusMessageIter* it, const Value& value) { std::visit(Appender{it}, value.data); }

template <class T>
T read_basic(DBusMessageIter* it) {
    T v{};
    dbus_message_iter_get_basic(it, &v);
    return v;
}

Value read(DBusMessageIter* it);

// The values from the iterator's position to its end.
std::vector<Value> read_all(DBusMessageIter* it) {
    // Leaves the iterator at the end. Every value is copied out, so the result outlives the
    // message.
    std::vector<Value> values;
    while (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_INVALID) {
        values.push_back(read(it));
        dbus_message_iter_next(it);
    }
    return values;
}

Value read_array(DBusMessageIter* it) {
    // The iterator's signature is the whole array type, for example "a{sv}"; dropping the leading
    // 'a' leaves the element signature "{sv}".
    char* sig = dbus_message_iter_get_signature(it);
    std::string element = sig ? std::string(sig).substr(1) : std::string();
    dbus_free(sig);
    DBusMessageIter items;
    dbus_message_iter_recurse(it, &items);
    // Only dictionaries with string keys become a Dict, such as "{sv}" or "{ss}". An element like
    // "{uv}" is read as an Array whose items come back as Structs through the DICT_ENTRY case of
    // read.
    if (element.size() > 2 && element.compare(0, 2, "{s") == 0) {
        Dict dict;
        while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&items, &entry);
            std::string key = read_basic<const char*>(&entry);
            dbus_message_iter_next(&entry);
            // A key repeated in the message keeps its last value.
            dict.insert_or_assign(std::move(key), read(&entry));
            dbus_message_iter_next(&items);
        }
        return dict;
    }
    return Array{std::move(element), read_all(&items)};
}

Value read(DBusMessageIter* it) {
    switch (dbus_message_iter_get_arg_type(it)) {
        case DBUS_TYPE_BOOLEAN: return read_basic<dbus_bool_t>(it) != FALSE;
        // Narrower integers widen into the variant's 32-bit alternatives: a byte or a uint16 comes
        // back as a uint32, an int16 as an int32, and a signature as a plain string.
        case DBUS_TYPE_BYTE: return std::uint32_t{read_basic<unsigned char>(it)};
        case DBUS_TYPE_INT16: return std::int32_t{read_basic<dbus_int16_t>(it)};
        case DBUS_TYPE_UINT16: return std::uint32_t{read_basic<dbus_uint16_t>(it)};
        case DBUS_TYPE_INT32: return std::int32_t{read_basic<dbus_int32_t>(it)};
        case DBUS_TYPE_UINT32: return std::uint32_t{read_basic<dbus_uint32_t>(it)};
        case DBUS_TYPE_INT64: return std::int64_t{read_basic<dbus_int64_t>(it)};
        case DBUS_TYPE_UINT64: return std::uint64_t{read_basic<dbus_uint64_t>(it)};
        case DBUS_TYPE_DOUBLE: return read_basic<double>(it);
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_SIGNATURE: return std::string(read_basic<const char*>(it));
        case DBUS_TYPE_OBJECT_PATH: return ObjectPath{read_basic<const char*>(it)};
        // Variants are unwrapped, so the caller sees the inner value and the entries of an a{sv}
        // hold their real types.
        case DBUS_TYPE_VARIANT: {
            DBusMessageIter inner;
            dbus_message_iter_recurse(it, &inner);
            return read(&inner);
        }
        case DBUS_TYPE_ARRAY: return read_array(it);
        case DBUS_TYPE_STRUCT:
        case DBUS_TYPE_DICT_ENTRY: {
            DBusMessageIter fields;
            dbus_message_iter_recurse(it, &fields);
            return Struct{read_all(&fields)};
        }
        default: return Value{};  // file descriptors and the like: no portal answer here uses them
    }
}

std::vector<Value> arguments(DBusMessage* message) {
    DBusMessageIter it;
    // A message without arguments gives an empty list.
    if (!dbus_message_iter_init(message, &it)) return {};
    return read_all(&it);
}

// ":1.42" → "1_42", the sender's part of request and session paths.
std::string path_element(const std::string& unique_name) {
    // At most one leading colon is dropped, and every dot becomes an underscore, matching how
    // request and session paths are built from a sender's unique name.
    std::string element = unique_name.substr(unique_name.starts_with(':') ? 1 : 0);
    for (char& c : element)
        if (c == '.') c = '_';
    return element;
}

// Example: interface org.freedesktop.portal.Request, member Response and path P give
// type='signal',sender='<DESKTOP_SERVICE>',interface='org.freedesktop.portal.Request',member='Response',path='P'.
// With an empty path, the rule matches the signal from any object.
std::string match_rule(const std::string& interface, const std::string& member, const std::string& path) {
    std::string rule = "type='signal',sender='" + std::string(DESKTOP_SERVICE) + "',interface='" + interface +
                       "',member='" + member + "'";
    if (!path.empty()) rule += ",path='" + path + "'";
    return rule;
}

}  // namespace

std::string Value::signature() const { return signature_of(*this); }

// Written out rather than defaulted: a defaulted comparison of this recursive type makes some
// compilers recurse while they work out whether it may throw.
bool Value::operator==(const Value& other) const { return data == other.data; }
bool Array::operator==(const Array& other) const {
    return element_signature == other.element_signature && items == other.items;
}
bool Struct::operator==(const Struct& other) const { return fields == other.fields; }

// Exported wrappers that give other files the internal encoder and decoder.
void append_value(DBusMessageIter* it, const Value& value) { append(it, value); }

std::vector<Value> message_arguments(DBusMessage* message) { return arguments(message); }

// Shared by the Portal, its reading thread and each pending call's notify data. The thread holds
// its own shared_ptr, so State outlives the Portal when the destructor has to detach the thread.
struct Portal::State {
    DBusConnection* connection = nullptr;
    std::string unique_name;
    WakePipe wake;
    std::thread thread;
    // The reading thread's id, stored before the constructor returns; on_reader compares against
    // it.
    std::thread::id reader;
    std::atomic<bool> stopping{false};
    // Set by the first pass of disconnection handling; the exchange in on_disconnected lets that
    // handling run only once.
    std::atomic<bool> lost{false};

    // One outstanding portal request: its deadline, the caller's callback, the match rule for its
    // Response signal and, until it arrives, the method's pending reply.
    struct Pending {
        Clock::time_point deadline;
        RequestCallback done;
        std::string rule;
        DBusPendingCall* call = nullptr;  // the method's own reply, until it arrives
    };
    // A signal subscription fills interface, member, path and rule. An on_lost entry leaves them
    // all empty and sets only on_lost, so on_signal never picks it.
    struct Sub {
        std::string interface, member, path, rule;
        SignalCallback on_signal;
        std::function<void()> on_lost;
    };

    std::mutex mutex;  // guards what follows
    std::map<std::string, Pending, std::less<>> pending;  // by request path
    std::map<Subscription, Sub> subs;
    // The counter behind new_token's tokens.
    std::uint64_t tokens = 0;
    // Pre-incremented, so the first id handed out is 1.
    Subscription next_sub = 0;

    // Held while a callback runs, so that unsubscribe can wait for it.
    std::mutex callback_mutex;

    bool on_reader() const { return std::this_thread::get_id() == reader; }

    void finish(const std::string& path, Response response, bool close_request) {
        // The request leaves the table under the lock before anything else. Whichever of Response,
        // method error, time-out or disconnect comes first finishes it, and the others find
        // nothing and return. The callback runs without the state mutex, so it may call request or
        // subscribe.
        Pending done;
        {
            std::lock_guard lock(mutex);
            auto it = pending.find(path);
            if (it == pending.end()) return;
            done = std::move(it->second);
            pending.erase(it);
        }
        // The match rule and the pending reply go with the request; nothing else removes them.
        if (!done.rule.empty()) dbus_bus_remove_match(connection, done.rule.c_str(), nullptr);
        if (done.call) {
            dbus_pending_call_cancel(done.call);
            dbus_pending_call_unref(done.call);
        }
        // Only expire passes true, so only a timed-out request sends Close.
        if (close_request) {
            // Dismisses the portal's dialog; nobody waits for the reply.
            Message close(dbus_message_new_method_call(DESKTOP_SERVICE, path.c_str(), REQUEST_INTERFACE, "Close"));
            if (close) {
                dbus_message_set_no_reply(close.get(), TRUE);
                dbus_connection_send(connection, close.get(), nullptr);
            }
        }
        // callback_mutex is held during the callback, so unsubscribe on another thread can wait
        // until it has finished.
        std::lock_guard callback(callback_mutex);
        try {
            // A std::exception from the callback is logged and swallowed, so it cannot end the
            // reading thread.
            done.done(std::move(response));
        } catch (const std::exception& e) {
            log::error("portal: a request's callback failed: %s", e.what());
        }
    }

    void on_response(DBusMessage* message) {
        // The signal's object path is the request path, which is how the request is found. The
        // signal carries a uint32 code and an a{sv} of results.
        const char* path = dbus_message_get_path(message);
        if (!path) return;
        const std::vector<Value> args = arguments(message);
        Response response;
        const std::uint32_t* code = args.empty() ? nullptr : args[0].get<std::uint32_t>();
        if (!code) {
            response.error = "ответ портала без кода";
        } else {
            // Example: code 0 gives Success, 1 gives Cancelled, and 2 or any larger code gives
            // Ended.
            response.status = *code == 0 ? Status::Success : *code == 1 ? Status::Cancelled : Status::Ended;
            // The results are optional; without them, response.results stays empty.
            if (args.size() > 1)
                if (const Dict* results = args[1].get<Dict>()) response.results = *results;
        }
        finish(path, std::move(response), false);
    }

    void on_signal(DBusMessage* message) {
        const char* interface = dbus_message_get_interface(message);
        const char* member = dbus_message_get_member(message);
        const char* path = dbus_message_get_path(message);
        if (!interface || !member || !path) return;
        // The matching callbacks are copied under the lock and run after it is released, so a
        // callback may subscribe or unsubscribe without a deadlock. The arguments are decoded only
        // when someone listens.
        std::vector<SignalCallback> targets;
        {
            std::lock_guard lock(mutex);
            // An empty sub.path matches any object path.
            for (const auto& [id, sub] : subs)
                if (sub.on_signal && sub.interface == interface && sub.member == member &&
                    (sub.path.empty() || sub.path == path))
                    targets.push_back(sub.on_signal);
        }
        if (targets.empty()) return;
        const Signal signal{path, arguments(message)};
        std::lock_guard callback(callback_mutex);
        for (const SignalCallback& target : targets) {
            try {
                target(signal);
            } catch (const std::exception& e) {
                log::error("portal: a signal's callback failed: %s", e.what());
            }
        }
    }

    void on_disconnected() {
        // Reached from the filter's Disconnected signal or from run's connection check. It fails
        // every pending request, then calls each on_lost listener, and runs only once.
        if (lost.exchange(true)) return;
        std::vector<std::string> paths;
        std::vector<std::function<void()>> lost_callbacks;
        {
            std::lock_guard lock(mutex);
            for (const auto& [path, p] : pending) paths.push_back(path);
            for (const auto& [id, sub] : subs)
                if (sub.on_lost) lost_callbacks.push_back(sub.on_lost);
        }
        for (const std::string& path : paths)
            finish(path, Response{Status::Failed, {}, "связь с шиной сеанса потеряна"}, false);
        std::lock_guard callback(callback_mutex);
        for (auto& callback_fn : lost_callbacks) {
            try {
                callback_fn();
            } catch (const std::exception& e) {
                log::error("portal: a callback failed: %s", e.what());
            }
        }
    }

    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
        // Installed on the connection, so it sees every incoming message during dispatch on the
        // reading thread.
        auto* self = static_cast<State*>(data);
        if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
            self->on_disconnected();
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        // Method replies and errors are not handled here, so libdbus can deliver them to their
        // pending calls.
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        // A Response signal goes to the request table, and every other signal goes to the
        // subscriptions.
        if (dbus_message_is_signal(message, REQUEST_INTERFACE, "Response"))
            self->on_response(message);
        else
            self->on_signal(message);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // The method's own reply: an error ends the request.
    void on_method_reply(const std::string& path, DBusPendingCall* call) {
        {
            std::lock_guard lock(mutex);
            auto it = pending.find(path);
            // The call must still be the one the request holds. A finished request, or a second
            // run for the same call, returns here, so the notify and the direct check in request()
            // together run the rest only once.
            if (it == pending.end() || it->second.call != call) return;
            // Cleared under the lock, so finish no longer cancels or unrefs this call; the
            // request's reference is dropped just below.
            it->second.call = nullptr;
        }
        Message reply(dbus_pending_call_steal_reply(call));
        dbus_pending_call_unref(call);
        // Without a reply message, the request waits for its Response or its deadline.
        if (!reply) return;
        if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
            Error error;
            dbus_set_error_from_message(&error.e, reply.get());
            // The method itself failed, so the request finishes as Failed with the D-Bus error's
            // message.
            finish(path, Response{Status::Failed, {}, error.text("ошибка вызова портала")}, false);
            return;
        }
        // A handle other than the predicted one comes only from portals before 0.9 (2017), which
        // are not supported: such a request ends by its time-out.
        const std::vector<Value> args = arguments(reply.get());
        const ObjectPath* handle = args.empty() ? nullptr : args[0].get<ObjectPath>();
        if (handle && handle->value != path) log::warn("portal: request at %s, not %s", handle->value.c_str(), path.c_str());
    }

    // Ends the requests whose time is up; the time until the next deadline (-1: none).
    int expire() {
        // Example: with deadlines 250 ms and 3 s ahead, the poll timeout is 250. A deadline
        // already passed finishes its request as TimedOut and closes the portal's dialog.
        const Clock::time_point now = Clock::now();
        std::vector<std::string> due;
        Clock::time_point next = Clock::time_point::max();
        {
            std::lock_guard lock(mutex);
            for (const auto& [path, p] : pending) {
                if (p.deadline <= now)
                    due.push_back(path);
                else
                    next = std::min(next, p.deadline);
            }
        }
        for (const std::string& path : due)
            finish(path, Response{Status::TimedOut, {}, "портал не ответил вовремя"}, true);
        if (next == Clock::time_point::max()) return -1;
        // Rounded up so that poll does not wake a millisecond early and spin; clamped to between 0
        // and 60000 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
    }

    void run() {
        int fd = -1;
        // The socket descriptor is fetched once, before the loop.
        dbus_connection_get_unix_fd(connection, &fd);
        while (!stopping) {
            // Dispatches every queued message, which runs the filter and the pending-call notifies
            // on this thread.
            while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
            }
            // A closed connection fails everything outstanding and ends the loop.
            if (!dbus_connection_get_is_connected(connection)) {
                on_disconnected();
                break;
            }
            const int timeout = expire();
            // Waits for socket data, a wake from another thread, or the next deadline.
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake.fds[0], POLLIN, 0}};
            // Any poll error other than an interruption by a signal stops the thread.
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
            // Drained on every pass, so an old wake does not make the next poll return at once.
            wake.drain();
            // Reads what came and writes what others queued, without waiting.
            dbus_connection_read_write(connection, 0);
        }
    }
};

Portal::Portal(const std::string& bus_address) : state_(std::make_shared<State>()) {
    // Makes libdbus thread-safe before any connection exists, since several threads share this
    // one.
    dbus_threads_init_default();
    if (!state_->wake.valid()) throw std::runtime_error("no wake pipe for the portal client");
    Error error;
    DBusConnection* c = nullptr;
    // An empty address means the session bus. Any other address is opened privately and then
    // registered with the bus, which gives the connection the unique name used in request paths.
    if (bus_address.empty()) {
        c = dbus_bus_get_private(DBUS_BUS_SESSION, &error.e);
    } else {
        c = dbus_connection_open_private(bus_address.c_str(), &error.e);
        if (c && !dbus_bus_register(c, &error.e)) {
            dbus_connection_close(c);
            dbus_connection_unref(c);
            c = nullptr;
        }
    }
    if (!c) throw std::runtime_error("нет шины сеанса: " + error.text("unknown error"));
    // Losing the bus must not end the process; on_disconnected reports it instead.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    state_->connection = c;
    // Kept for request_path and session_path.
    state_->unique_name = dbus_bus_get_unique_name(c);
    // The filter and the two wake callbacks hold this raw pointer, and the destructor removes them
    // before State can go away.
    State* raw = state_.get();
    need(dbus_connection_add_filter(c, &State::filter, raw, nullptr));
    // Whatever another thread queues to send or reads off the socket wakes the reader.
    dbus_connection_set_wakeup_main_function(
        c, [](void* data) { static_cast<State*>(data)->wake.wake(); }, raw, nullptr);
    dbus_connection_set_dispatch_status_function(
        c,
        [](DBusConnection*, DBusDispatchStatus status, void* data) {
            if (status == DBUS_DISPATCH_DATA_REMAINS) static_cast<State*>(data)->wake.wake();
        },
        raw, nullptr);
    // The constructor waits until the thread has stored its id, so on_reader answers correctly
    // from the first call.
    std::promise<void> started;
    auto ready = started.get_future();
    // The thread captures its own shared_ptr, so a detached thread never touches freed State;
    // started is captured by reference, which holds because ready.wait() keeps it alive until
    // set_value.
    state_->thread = std::thread([state = state_, &started] {
        state->reader = std::this_thread::get_id();
        started.set_value();
        try {
            state->run();
        } catch (const std::exception& e) {
            log::error("portal: the reading thread ended: %s", e.what());
        }
    });
    ready.wait();
}

Portal::~Portal() {
    // stopping and the wake together end run's loop at its next check.
    state_->stopping = true;
    state_->wake.wake();
    if (state_->on_reader()) {
        // Destroyed from one of its own callbacks: the thread ends after it returns.
        state_->thread.detach();
        return;
    }
    // After the join, no other thread touches the connection's callbacks.
    state_->thread.join();
    {
        std::lock_guard lock(state_->mutex);
        // Pending method calls are cancelled without calling the requests' callbacks.
        for (auto& [path, p] : state_->pending)
            if (p.call) {
                dbus_pending_call_cancel(p.call);
                dbus_pending_call_unref(p.call);
            }
        state_->pending.clear();
    }
    // The callbacks are removed before the connection is closed, so nothing calls into State
    // afterwards.
    dbus_connection_remove_filter(state_->connection, &State::filter, state_.get());
    dbus_connection_set_wakeup_main_function(state_->connection, nullptr, nullptr, nullptr);
    dbus_connection_set_dispatch_status_function(state_->connection, nullptr, nullptr, nullptr);
    dbus_connection_close(state_->connection);
    dbus_connection_unref(state_->connection);
}

// False after a lost connection, even if libdbus still reports the connection as open.
bool Portal::connected() const { return !state_->lost && dbus_connection_get_is_connected(state_->connection); }

std::string Portal::new_token() {
    // The process id followed by an underscore and a count, after a fixed prefix; the count
    // belongs to this Portal.
    std::lock_guard lock(state_->mutex);
    return "voxlet" + std::to_string(getpid()) + "_" + std::to_string(++state_->tokens);
}

std::string Portal::request_path(std::string_view token) const {
    // Predicts the object path the portal will give the request. Example: unique name :1.42 and
    // token T give DESKTOP_PATH + "/request/1_42/T".
    return std::string(DESKTOP_PATH) + "/request/" + path_element(state_->unique_name) + "/" + std::string(token);
}

std::string Portal::session_path(std::string_view token) const {
    // The same prediction under "/session/", for a session created with this token.
    return std::string(DESKTOP_PATH) + "/session/" + path_element(state_->unique_name) + "/" + std::string(token);
}

void Portal::request(const std::string& interface, const std::string& method, std::vector<Value> args, Dict options,
                     std::chrono::milliseconds timeout, RequestCallback done) {
    // On a lost connection the callback runs at once on the caller's thread, and no message is
    // sent.
    if (!connected()) {
        done(Response{Status::Failed, {}, "связь с шиной сеанса потеряна"});
        return;
    }
    const std::string token = new_token();
    const std::string path = request_path(token);
    // handle_token makes the portal use the predicted request path.
    options.insert_or_assign("handle_token", token);
    Message message(dbus_message_new_method_call(DESKTOP_SERVICE, DESKTOP_PATH, interface.c_str(), method.c_str()));
    if (!message) throw std::bad_alloc();
    DBusMessageIter it;
    dbus_message_iter_init_append(message.get(), &it);
    for (const Value& arg : args) append(&it, arg);
    append(&it, options);

    // Subscribed and registered before the call: the bus handles this connection's messages in
    // order, so the Response cannot come before the rule is in place.
    const std::string rule = match_rule(REQUEST_INTERFACE, "Response", path);
    dbus_bus_add_match(state_->connection, rule.c_str(), nullptr);
    {
        std::lock_guard lock(state_->mutex);
        // Entered before sending, so a Response the reader handles straight away finds the
        // request.
        state_->pending.insert_or_assign(path, State::Pending{Clock::now() + timeout, std::move(done), rule, nullptr});
    }
    DBusPendingCall* call = nullptr;
    // The D-Bus timeout is infinite; the request's own deadline in expire ends a call that never
    // answers.
    if (!dbus_connection_send_with_reply(state_->connection, message.get(), &call, DBUS_TIMEOUT_INFINITE) || !call) {
        state_->finish(path, Response{Status::Failed, {}, "связь с шиной сеанса потеряна"}, false);
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->pending.find(path);
        if (it == state_->pending.end()) {  // answered or timed out already
            dbus_pending_call_cancel(call);
            dbus_pending_call_unref(call);
            return;
        }
        it->second.call = call;  // the request's one reference
    }
    dbus_pending_call_ref(call);  // held here while the reader may already finish the request
    // The notify data, held by libdbus and deleted by the free function given with it. It holds a
    // weak_ptr, so a notify that comes after the Portal is gone does nothing.
    struct Notify {
        std::weak_ptr<State> state;
        std::string path;
    };
    dbus_pending_call_set_notify(
        call,
        [](DBusPendingCall* c, void* data) {
            auto* n = static_cast<Notify*>(data);
            if (auto state = n->state.lock()) state->on_method_reply(n->path, c);
        },
        new Notify{state_, path}, [](void* data) { delete static_cast<Notify*>(data); });
    // A reply that came before the notify was set is handled here; on_method_reply runs once.
    if (dbus_pending_call_get_completed(call)) state_->on_method_reply(path, call);
    // Drops only the extra reference taken above; the request's own reference stays with Pending
    // until on_method_reply or finish releases it.
    dbus_pending_call_unref(call);
    // Makes the reader's poll return so that it writes out the queued call.
    state_->wake.wake();
}

Response Portal::request_wait(const std::string& interface, const std::string& method, std::vector<Value> args,
                              Dict options, std::chrono::milliseconds timeout) {
    // Refused on the reading thread: the answer is delivered on that thread, so the wait would
    // never end.
    if (state_->on_reader()) throw std::logic_error("request_wait on the portal's own thread");
    // The promise is shared with the callback, which sets it on the reading thread, or on this
    // thread when the connection is already lost.
    auto answer = std::make_shared<std::promise<Response>>();
    auto result = answer->get_future();
    request(interface, method, std::move(args), std::move(options), timeout,
            [answer](Response r) { answer->set_value(std::move(r)); });
    return result.get();
}

std::vector<Value> Portal::call(const std::string& path, const std::string& interface, const std::string& method,
                                const std::vector<Value>& args, std::chrono::milliseconds timeout) {
    Message message(dbus_message_new_method_call(DESKTOP_SERVICE, path.c_str(), interface.c_str(), method.c_str()));
    if (!message) throw std::bad_alloc();
    DBusMessageIter it;
    dbus_message_iter_init_append(message.get(), &it);
    for (const Value& arg : args) append(&it, arg);
    Error error;
    // Blocks until the reply or the timeout. No reply throws runtime_error with the D-Bus error's
    // text.
    Message reply(dbus_connection_send_with_reply_and_block(state_->connection, message.get(),
                                                            static_cast<int>(timeout.count()), &error.e));
    if (!reply) throw std::runtime_error(interface + "." + method + ": " + error.text("no answer"));
    return arguments(reply.get());
}

std::optional<Value> Portal::property(const std::string& interface, const std::string& name) {
    try {
        // Reads the property through the standard Properties.Get method on the portal object; read
        // unwraps the variant it comes in.
        std::vector<Value> reply = call(DESKTOP_PATH, DBUS_INTERFACE_PROPERTIES, "Get", {interface, name});
        if (reply.empty()) return std::nullopt;
        return std::move(reply.front());
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

Portal::Subscription Portal::subscribe(const std::string& interface, const std::string& member,
                                       const std::string& path, SignalCallback callback) {
    State::Sub sub{interface, member, path, match_rule(interface, member, path), std::move(callback), {}};
    // The match rule is added before the subscription is stored.
    dbus_bus_add_match(state_->connection, sub.rule.c_str(), nullptr);
    std::lock_guard lock(state_->mutex);
    // Ids come from the same counter as on_lost, so either kind can be passed to unsubscribe.
    const Subscription id = ++state_->next_sub;
    state_->subs.insert_or_assign(id, std::move(sub));
    return id;
}

Portal::Subscription Portal::on_lost(std::function<void()> callback) {
    std::lock_guard lock(state_->mutex);
    const Subscription id = ++state_->next_sub;
    // Interface, member, path and rule stay empty, so no match rule is added or removed for this
    // entry.
    state_->subs.insert_or_assign(id, State::Sub{{}, {}, {}, {}, {}, std::move(callback)});
    return id;
}

void Portal::unsubscribe(Subscription id) {
    std::string rule;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->subs.find(id);
        if (it == state_->subs.end()) return;
        rule = std::move(it->second.rule);
        state_->subs.erase(it);
    }
    // Only signal subscriptions have a rule to remove.
    if (!rule.empty()) dbus_bus_remove_match(state_->connection, rule.c_str(), nullptr);
    // A callback that already took its copy finishes before this returns.
    if (!state_->on_reader()) std::lock_guard wait(state_->callback_mutex);
}

struct Session::Shared {
    // Shared by the Session and its two callbacks, which hold their own shared_ptr copies.
    std::atomic<bool> closed{false};
    std::function<void()> on_closed;
    void closed_by_portal() {
        // The exchange runs on_closed at most once, whichever of the Closed signal, the disconnect
        // or the constructor's check comes first. close() sets the same flag, so a local close
        // never calls on_closed.
        if (!closed.exchange(true) && on_closed) on_closed();
    }
};

Session::Session(Portal& portal, std::string handle, std::function<void()> on_closed)
    : portal_(portal), handle_(std::move(handle)), shared_(std::make_shared<Shared>()) {
    shared_->on_closed = std::move(on_closed);
    closed_sub_ = portal_.subscribe(SESSION_INTERFACE, "Closed", handle_,
                                    [shared = shared_](const Signal&) { shared->closed_by_portal(); });
    lost_sub_ = portal_.on_lost([shared = shared_] { shared->closed_by_portal(); });
    // With the portal already disconnected, the session counts as closed at once.
    if (!portal_.connected()) shared_->closed_by_portal();
}

Session::~Session() {
    // The subscriptions go first, each one waiting for a running callback, so on_closed cannot run
    // during or after destruction; the portal session is then closed if it is still open.
    portal_.unsubscribe(closed_sub_);
    portal_.unsubscribe(lost_sub_);
    close();
}

bool Session::closed() const { return shared_->closed; }

void Session::close() {
    // A session already closed, by either side, sends nothing.
    if (shared_->closed.exchange(true)) return;
    try {
        // Uses call's default timeout; any failure is ignored.
        portal_.call(handle_, SESSION_INTERFACE, "Close", {});
    } catch (const std::exception&) {
        // Already gone on the portal's side.
    }
}

std::string describe_end(std::string_view what, std::string_view step, const Response& r) {
    // Joins the subject and the step, then adds a suffix by status, with Failed appending the
    // error text. Example: what "Screen", step "Start" and TimedOut give "Screen: Start: "
    // followed by the no-answer text.
    std::string text = std::string(what) + ": " + std::string(step);
    switch (r.status) {
        case Status::Success: return text;
        case Status::Cancelled: return text + " отменён";
        case Status::Ended: return text + " не удался";
        case Status::TimedOut: return text + ": нет ответа";
        case Status::Failed: return text + ": " + r.error;
    }
    return text;
}

std::string session_handle(const Response& r) {
    // Portals before 1.x answered with an object path, later ones with a string.
    if (const auto* s = find<std::string>(r.results, "session_handle")) return *s;
    if (const auto* o = find<ObjectPath>(r.results, "session_handle")) return o->value;
    // Empty when the results carry neither form.
    return {};
}

}  // namespace murmel::portal
