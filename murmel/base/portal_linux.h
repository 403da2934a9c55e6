#pragma once
// A client of the desktop portals (org.freedesktop.portal.*, served at /org/freedesktop/portal/desktop
// on the session bus) over libdbus: the request round trip, plain calls, properties, signals, and the
// portal sessions that RemoteDesktop and GlobalShortcuts hand out.
//
// A portal method that needs an answer from the user returns at once with the path of a Request
// object and answers later with that object's Response signal. The client predicts the path from
// its own bus name and the `handle_token` it passes, subscribes to the signal there before the call,
// and waits for it with a time-out; a request that times out is closed on the portal's side.
//
// Threads: every method may be called from any thread. Each Portal keeps one private connection and
// one thread that reads it; request callbacks and signal callbacks run on that thread, one at a
// time, and must not wait for another answer of the same Portal (request_wait there throws).
// Plain calls (call, property) are fine inside a callback.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace murmel::portal {

inline constexpr const char* DESKTOP_SERVICE = "org.freedesktop.portal.Desktop";
inline constexpr const char* DESKTOP_PATH = "/org/freedesktop/portal/desktop";

/// A D-Bus object path ("o"), told apart from a string.
struct ObjectPath {
    std::string value;
    bool operator==(const ObjectPath&) const = default;
};

struct Value;
/// A vardict ("a{sv}"): the portals' options and results.
using Dict = std::map<std::string, Value, std::less<>>;
/// An array of any element type; the signature names it, so an empty array can be sent.
struct Array {
    std::string element_signature;
    std::vector<Value> items;
    bool operator==(const Array&) const;
};
/// A struct ("(…)").
struct Struct {
    std::vector<Value> fields;
    bool operator==(const Struct&) const;
};

/// One D-Bus value of the kinds the portals use. Arrays of dict entries with string keys decode as
/// Dict; other arrays as Array; variants are unwrapped.
struct Value {
    using Data = std::variant<bool, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, double,
                              std::string, ObjectPath, Dict, Array, Struct>;
    Data data;

    Value() : data(false) {}
    template <class T>
    Value(T v) : data(std::move(v)) {}  // NOLINT: implicit, so that argument lists read naturally
    Value(const char* s) : data(std::string(s)) {}

    template <class T>
    const T* get() const {
        return std::get_if<T>(&data);
    }
    bool operator==(const Value& other) const;  // defined out of line: the type is recursive
    /// The D-Bus signature of this value ("s", "a{sv}", "(sa{sv})", …).
    std::string signature() const;
};

/// The value under `key` when it has the type T.
template <class T>
const T* find(const Dict& dict, std::string_view key) {
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : it->second.get<T>();
}

/// How a request ended.
enum class Status {
    Success,    ///< the portal answered 0: results hold the answer
    Cancelled,  ///< the user cancelled (1)
    Ended,      ///< the portal ended it otherwise (2), e.g. a backend failure
    Failed,     ///< the call itself failed or the bus went away; error says why
    TimedOut,   ///< no answer within the time-out; the request was closed
};

struct Response {
    Status status = Status::Failed;
    Dict results;
    std::string error;
    bool ok() const { return status == Status::Success; }
};

/// How a request ended, for a notice: "WHAT: STEP отменён", "… не удался", "…: нет ответа", or
/// the bus's error; just "WHAT: STEP" for a success that lacked what was asked for.
std::string describe_end(std::string_view what, std::string_view step, const Response& r);

/// The session a CreateSession answered with (its `session_handle`), or empty.
std::string session_handle(const Response& r);

/// A signal as received: the object it came from and its arguments.
struct Signal {
    std::string path;
    std::vector<Value> args;
};

class Portal {
public:
    using RequestCallback = std::function<void(Response)>;
    using SignalCallback = std::function<void(const Signal&)>;
    using Subscription = std::uint64_t;

    /// Connects to the bus at `bus_address`, or to the session bus when it is empty, and starts
    /// the reading thread. Throws std::runtime_error when there is no bus.
    explicit Portal(const std::string& bus_address = {});
    /// Stops the thread (pending requests are neither answered nor closed) and disconnects.
    ~Portal();
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    /// False once the bus connection is lost; a lost Portal stays lost (make a new one).
    bool connected() const;
    /// A handle token not used before by this Portal (a valid object-path element).
    std::string new_token();
    /// Where the portal will put the Request / Session object for `token`.
    std::string request_path(std::string_view token) const;
    std::string session_path(std::string_view token) const;

    /// Calls `method` of `interface` on the desktop object with `args` followed by `options`
    /// (to which a fresh `handle_token` is added), and calls `done` once: with the Response
    /// signal's answer, or Failed / TimedOut. `done` runs on the reading thread, or on this
    /// thread when the call fails at once.
    void request(const std::string& interface, const std::string& method, std::vector<Value> args, Dict options,
                 std::chrono::milliseconds timeout, RequestCallback done);
    /// The same, waiting for the answer here. Throws std::logic_error on the reading thread.
    Response request_wait(const std::string& interface, const std::string& method, std::vector<Value> args,
                          Dict options, std::chrono::milliseconds timeout);

    /// A plain method call on `path` of the portal service; the reply's arguments. Throws
    /// std::runtime_error with the bus's error text.
    std::vector<Value> call(const std::string& path, const std::string& interface, const std::string& method,
                            const std::vector<Value>& args,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    /// A property of the desktop object (e.g. an interface's "version"), or none.
    std::optional<Value> property(const std::string& interface, const std::string& name);

    /// Calls `callback` for every `interface`.`member` signal the portal service sends (from any
    /// of its objects when `path` is empty). After unsubscribe returns the callback is not running
    /// and will not run again (unless unsubscribe was called from that callback).
    Subscription subscribe(const std::string& interface, const std::string& member, const std::string& path,
                           SignalCallback callback);
    /// Calls `callback` once when the bus connection is lost.
    Subscription on_lost(std::function<void()> callback);
    void unsubscribe(Subscription id);

private:
    struct State;
    std::shared_ptr<State> state_;
};

/// A portal session (the object at the `session_handle` a CreateSession answered with): closed()
/// turns true when the portal closes it (the Session's Closed signal), when close() is called, or
/// when the bus is lost; `on_closed` runs once then (not for close() or the destructor).
class Session {
public:
    Session(Portal& portal, std::string handle, std::function<void()> on_closed = {});
    /// Closes the session on the portal's side if it is still open.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& handle() const { return handle_; }
    bool closed() const;
    /// Ends the session (org.freedesktop.portal.Session.Close); errors are ignored.
    void close();

private:
    struct Shared;
    Portal& portal_;
    const std::string handle_;
    std::shared_ptr<Shared> shared_;
    Portal::Subscription closed_sub_ = 0;
    Portal::Subscription lost_sub_ = 0;
};

}  // namespace murmel::portal
