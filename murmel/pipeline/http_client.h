#pragma once
// The HTTP client of the pipeline, on libcurl: one per pipeline, shared by every recognition job.
// A bounded pool of connections lets several threads send at once; each pooled slot keeps its
// own connection alive between requests, and closes it once it has been idle for the idle
// time-out, so an idle program holds no sockets. Time-outs: libcurl's connect time-out; read and
// write time-outs on inactivity once the request is going out; the pool time-out while waiting
// for a free connection.
//
// Threads: constructed and destroyed on the owner's thread; get, post and prewarm may run on any
// number of threads at once. One thread of the client's own opens warm connections and closes
// idle ones; it sleeps while there is nothing to do.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "murmel/pipeline/service.h"

namespace murmel {

/// A request that failed in transport (connect, proxy, time-out, protocol, no free connection).
/// what() is the client's own description; it never holds a key or a proxy password.
class HttpTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

/// Header lines sent with a request, e.g. {"Authorization", "Bearer …"}.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
public:
    /// proxy: URL of an http, https, socks4, socks5 or socks5h proxy; none or empty means a
    /// direct connection (the *_proxy environment variables are never used). ca_file: the
    /// certificates to trust instead of the system's (tests and benchmarks with a certificate of
    /// their own).
    explicit HttpClient(std::optional<std::string> proxy, HttpTimeouts timeouts = {},
                        std::size_t max_connections = 8, std::optional<std::string> ca_file = std::nullopt);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// GET; any status is an answer. Throws HttpTransportError when the request fails, and
    /// std::runtime_error (answer_too_large()) when the body passes MAX_ANSWER_BYTES: the
    /// transfer stops there.
    HttpResponse get(const std::string& url, const HttpHeaders& headers);
    /// POST of a multipart form (data and files) or of a JSON body. File parts are read whole
    /// from their beginning. Throws HttpTransportError when the request fails, and
    /// std::runtime_error when a file part cannot be read (nothing is sent then) or the body
    /// passes MAX_ANSWER_BYTES. `total` bounds the whole request (libcurl's total time-out);
    /// none: no overall bound.
    HttpResponse post(const std::string& url, const HttpHeaders& headers, const PostRequest& request,
                      std::optional<std::chrono::milliseconds> total = std::nullopt);

    /// Opens a TCP connection to the host of `url` (to the proxy, when one is set) in the
    /// background, for the next request that finds no open connection in its slot: it then
    /// starts with its TLS handshake. Nothing is sent; failures are ignored. The connection is
    /// closed unused after the idle time-out.
    void prewarm(const std::string& url);
    /// Whether a connection prewarm() opened is ready for the next request (opened, not yet
    /// taken, not yet closed as idle).
    bool has_warm_connection() const;

    struct Curl;  ///< libcurl, loaded while the client uses it

private:
    struct Slot;
    struct Shared;
    struct Warm;

    HttpResponse _perform(const std::string& url, const HttpHeaders& headers, const PostRequest* request,
                          std::optional<std::chrono::milliseconds> total = std::nullopt);
    Slot* _acquire();
    void _release(Slot* slot);
    std::string _scrub(std::string text) const;
    /// libcurl, loaded and with the share handle made when needed; marks it used now.
    std::shared_ptr<const Curl> _curl();
    void _load_locked();  ///< the loading part of _curl(), with pool_mutex_ held
    /// Closes the connections of free slots idle since before `now - idle`, and lets libcurl go
    /// once no slot is left and it has not been used for the idle time; the time at which the
    /// next of these is due, if any.
    std::optional<std::chrono::steady_clock::time_point> _close_idle(std::chrono::steady_clock::time_point now);

    std::optional<std::string> proxy_;
    std::optional<std::string> ca_file_;
    HttpTimeouts timeouts_;

    std::mutex pool_mutex_;  ///< guards the members below
    std::shared_ptr<const Curl> curl_;
    std::chrono::steady_clock::time_point curl_used_{};
    std::unique_ptr<Shared> shared_;            ///< made with curl_, dropped with it
    std::vector<std::unique_ptr<Slot>> slots_;  ///< every slot made, at most max_connections_

    std::condition_variable pool_cv_;
    std::vector<Slot*> free_;
    std::size_t max_connections_;

    std::unique_ptr<Warm> warm_;  ///< last member: its thread stops before the pool goes
};

/// Seconds as the failure texts show them: "30 s", "0.25 s".
std::string format_seconds(std::chrono::milliseconds ms);

}  // namespace murmel
