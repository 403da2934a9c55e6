#include "murmel/pipeline/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "murmel/base/files.h"
#include "murmel/base/trace.h"
#include "murmel/pipeline/answer.h"
#include "murmel/pipeline/curl_library.h"
#include "murmel/pipeline/scrub.h"

namespace murmel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const { Free(p); }
};

}  // namespace

#define VOXLET_CURL_FUNCTIONS(X)                                                                        \
    X(global_init) X(global_cleanup) X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt)          \
    X(easy_getinfo) X(easy_strerror) X(multi_init) X(multi_cleanup) X(multi_setopt) X(multi_add_handle) \
    X(multi_remove_handle) X(multi_perform) X(multi_info_read) X(multi_timeout) X(multi_poll)           \
    X(multi_strerror) X(share_init) X(share_setopt) X(share_cleanup) X(slist_append) X(slist_free_all)  \
    X(mime_init) X(mime_free) X(mime_addpart) X(mime_name) X(mime_data) X(mime_filedata)                \
    X(mime_filename) X(mime_type) X(url) X(url_set) X(url_get) X(url_cleanup) X(free)

// libcurl's functions (curl_easy_init as easy_init), initialised for as long as this object
// lives. On Linux the library (CurlLibrary) is loaded with it and unloaded after it, and with it the TLS,
// Kerberos, LDAP, SSH and RTMP libraries it links: some 4 MB an idle program need not keep.
// OpenSSL's libcrypto stays once loaded; it cannot be unloaded.
struct HttpClient::Curl {
#define VOXLET_DECLARE(name) decltype(&::curl_##name) name = nullptr;
    VOXLET_CURL_FUNCTIONS(VOXLET_DECLARE)
#undef VOXLET_DECLARE

    Curl() {
#define VOXLET_RESOLVE(name) name = reinterpret_cast<decltype(name)>(library_.symbol("curl_" #name));
        VOXLET_CURL_FUNCTIONS(VOXLET_RESOLVE)
#undef VOXLET_RESOLVE
        // Thread-safe and counted by libcurl (7.84 and later): clients may overlap.
        if (const CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            throw std::runtime_error(std::string("libcurl: ") + easy_strerror(rc));
    }
    ~Curl() { global_cleanup(); }
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;

private:
    CurlLibrary library_;
};

namespace {

using Curl = HttpClient::Curl;
using Slist = std::unique_ptr<curl_slist, decltype(Curl::slist_free_all)>;
using Mime = std::unique_ptr<curl_mime, decltype(Curl::mime_free)>;
using Easy = std::unique_ptr<CURL, decltype(Curl::easy_cleanup)>;
using Multi = std::unique_ptr<CURLM, decltype(Curl::multi_cleanup)>;

struct Transfer {
    std::string body;
    bool too_large = false;  // the body passed MAX_ANSWER_BYTES
    bool sending = false;    // connected (or reused), the request is going out
};

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (t->body.size() + size * count > MAX_ANSWER_BYTES) {
        t->too_large = true;
        return 0;  // libcurl aborts the transfer: nothing past the limit is read
    }
    try {
        t->body.append(data, size * count);
    } catch (...) {
        return 0;  // out of memory: libcurl aborts the transfer
    }
    return size * count;
}

extern "C" int on_prereq(void* user, char*, char*, int, int) noexcept {
    static_cast<Transfer*>(user)->sending = true;
    trace_point("request-on-wire");
    return CURL_PREREQFUNC_OK;
}

// When the request last moved, in each direction, from libcurl's own byte counters.
class Activity {
public:
    void update(const Curl& curl, CURL* h, bool sending, Clock::time_point now) {
        if (!sending) return;
        if (!started_) {
            started_ = true;
            last_write_ = last_any_ = now;
        }
        curl_off_t sent = 0, received = 0, upload_total = -1;
        long header_bytes = 0;
        curl.easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl.easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
        curl.easy_getinfo(h, CURLINFO_HEADER_SIZE, &header_bytes);
        curl.easy_getinfo(h, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upload_total);
        received += header_bytes;
        if (sent != sent_) sent_ = sent, last_write_ = last_any_ = now;
        if (received != received_) received_ = received, last_any_ = now;
        uploading_ = upload_total > 0 && sent < upload_total;
    }

    /// Throws the write or read time-out once the request has been idle for it; otherwise the
    /// time left before it would.
    milliseconds check(const HttpTimeouts& timeouts, Clock::time_point now) const {
        if (!started_) return milliseconds(1000);
        const milliseconds limit = uploading_ ? timeouts.write : timeouts.read;
        const auto idle = now - (uploading_ ? last_write_ : last_any_);
        if (idle >= limit) {
            if (uploading_)
                throw HttpTransportError("write time-out: the request could not be sent for " +
                                         format_seconds(limit));
            throw HttpTransportError("read time-out: no answer from the server for " + format_seconds(limit));
        }
        return std::chrono::ceil<milliseconds>(limit - idle);
    }

private:
    bool started_ = false;
    bool uploading_ = false;
    curl_off_t sent_ = 0;
    curl_off_t received_ = 0;
    Clock::time_point last_write_{};
    Clock::time_point last_any_{};  // bytes either way, or the start of sending
};

// Where a request to `url` opens its connection: to the proxy when one is set (libcurl's default
// proxy ports: 443 for an https proxy, 1080 for the others), else to the URL's host.
struct Endpoint {
    std::string host, port;
};
std::optional<Endpoint> endpoint_of(const Curl& curl, const std::string& url, const std::optional<std::string>& proxy) {
    std::unique_ptr<CURLU, decltype(Curl::url_cleanup)> u(curl.url(), curl.url_cleanup);
    if (!u) return std::nullopt;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (proxy ? CURLU_GUESS_SCHEME : 0U);
    if (curl.url_set(u.get(), CURLUPART_URL, (proxy ? *proxy : url).c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart which, unsigned part_flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl.url_get(u.get(), which, &text, part_flags) != CURLUE_OK) return std::nullopt;
        std::string value(text);
        curl.free(text);
        return value;
    };
    auto host = part(CURLUPART_HOST, 0);
    if (!host || host->empty()) return std::nullopt;
    if (host->front() == '[') *host = host->substr(1, host->size() - 2);  // an IPv6 literal
    auto port = part(CURLUPART_PORT, proxy ? 0U : CURLU_DEFAULT_PORT);
    if (!port) port = part(CURLUPART_SCHEME, 0) == "https" ? "443" : "1080";
    return Endpoint{std::move(*host), std::move(*port)};
}

// A TCP connection to `to`, open within `limit`, or none; `stop` cuts the wait short.
struct Connection {
    files::Fd fd{-1};
    sockaddr_storage address{};
    socklen_t length = 0;
};
std::optional<Connection> connect_to(const Endpoint& to, milliseconds limit, const std::atomic<bool>& stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(to.host.c_str(), to.port.c_str(), &hints, &found) != 0) return std::nullopt;
    const std::unique_ptr<addrinfo, Deleter<freeaddrinfo>> list(found);
    const auto deadline = Clock::now() + limit;
    for (const addrinfo* a = found; a && !stop && Clock::now() < deadline; a = a->ai_next) {
        Connection c{files::Fd(socket(a->ai_family, a->ai_socktype, a->ai_protocol))};
        const int fd = c.fd.get();
        if (fd < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) continue;
        pollfd p{fd, POLLOUT, 0};
        while (!stop && Clock::now() < deadline && poll(&p, 1, 100) == 0) {
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (!(p.revents & POLLOUT) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            continue;
        std::memcpy(&c.address, a->ai_addr, a->ai_addrlen);
        c.length = static_cast<socklen_t>(a->ai_addrlen);
        return c;
    }
    return std::nullopt;
}

void check_header_value(const std::string& v) {
    if (v.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("an HTTP header value contains a line break");
}

}  // namespace

std::string format_seconds(milliseconds ms) {
    std::ostringstream out;
    const auto n = ms.count();
    out << n / 1000;
    if (const auto frac = n % 1000; frac != 0) {
        std::string digits = std::to_string(1000 + frac).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        out << '.' << digits;
    }
    out << " s";
    return out.str();
}

// The DNS cache and TLS sessions, shared by every slot (libcurl locks them through us). Not the
// connection cache: libcurl does not support sharing connections between concurrent threads.
struct HttpClient::Shared {
    std::shared_ptr<const Curl> curl;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    explicit Shared(std::shared_ptr<const Curl> library) : curl(std::move(library)) {
        share = curl->share_init();
        if (!share) throw std::runtime_error("libcurl: cannot create a share handle");
        curl->share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::_lock);
        curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::_unlock);
        curl->share_setopt(share, CURLSHOPT_USERDATA, this);
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Shared() { curl->share_cleanup(share); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static void _lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void _unlock(CURL*, curl_lock_data data, void* user) noexcept {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

// The connection prewarm() opened, and the client's thread that opens it and closes what has
// stood idle. libcurl never hands a CONNECT_ONLY connection to a later request, so the thread
// connects by itself and the slot's open-socket callback gives the descriptor to libcurl.
struct HttpClient::Warm {
    HttpClient& client;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stop{false};
    bool released = false;            // a slot went free: its idle time has begun
    std::optional<std::string> wanted;  // the URL prewarm() asked a connection for
    std::optional<Connection> ready;  // opened, not yet taken
    Clock::time_point opened{};
    std::thread thread;

    explicit Warm(HttpClient& owner) : client(owner), thread([this] { _run(); }) {}
    ~Warm() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    Warm(const Warm&) = delete;
    Warm& operator=(const Warm&) = delete;

    void want(std::string to) {
        {
            std::lock_guard lock(mutex);
            wanted = std::move(to);
        }
        wake.notify_all();
    }
    void slot_released() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }

    /// The warm descriptor when it leads to `address` and is still fresh and unused by the
    /// peer (closed, or sent something); -1 otherwise. A stale one is closed.
    int take(const curl_sockaddr& address) {
        std::lock_guard lock(mutex);
        if (!ready || address.addrlen != ready->length ||
            std::memcmp(&address.addr, &ready->address, ready->length) != 0)
            return -1;
        Connection c = std::move(*ready);
        ready.reset();
        pollfd p{c.fd.get(), POLLIN, 0};
        const bool fresh = Clock::now() - opened < client.timeouts_.idle && poll(&p, 1, 0) == 0;
        return fresh ? c.fd.release() : -1;
    }

private:
    void _run() {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (wanted) {
                const std::string url = std::move(*wanted);
                wanted.reset();
                lock.unlock();
                std::optional<Connection> c;
                try {
                    if (const std::optional<Endpoint> to = endpoint_of(*client._curl(), url, client.proxy_))
                        c = connect_to(*to, client.timeouts_.connect, stop);
                } catch (const std::exception&) {
                    // Without libcurl the request fails and says why; a warm connection is no use.
                }
                lock.lock();
                if (c) ready = std::move(c), opened = Clock::now();
                continue;
            }
            released = false;
            lock.unlock();
            std::optional<Clock::time_point> next = client._close_idle(Clock::now());
            lock.lock();
            if (ready && Clock::now() - opened >= client.timeouts_.idle) ready.reset();
            if (ready) next = std::min(next.value_or(Clock::time_point::max()), opened + client.timeouts_.idle);
            if (stop || wanted || released) continue;
            if (next)
                wake.wait_until(lock, *next);
            else
                wake.wait(lock);
        }
    }
};

// One pooled connection: an easy handle and a multi handle of its own whose cache keeps the
// connection for the slot's next request. The multi handle is there for the time-outs: libcurl's
// LOW_SPEED_* counts whole seconds and fires 3-6 s late after the last byte, and its easy loop
// looks at progress once a second, so only our own poll can wake on a 0.25 s read time-out.
struct HttpClient::Slot {
    std::shared_ptr<const Curl> curl;
    CURLSH* share;  // the client's, which lives as long as any slot
    Multi multi;
    Easy easy;
    std::array<char, CURL_ERROR_SIZE> error{};
    Warm& warm;
    int handed = -1;            // the warm descriptor this request was given
    Clock::time_point freed{};  // the end of the last request

    Slot(std::shared_ptr<const Curl> library, CURLSH* shared, Warm& w)
        : curl(std::move(library)),
          share(shared),
          multi(curl->multi_init(), curl->multi_cleanup),
          easy(curl->easy_init(), curl->easy_cleanup),
          warm(w) {
        if (!multi || !easy) throw std::runtime_error("libcurl: cannot create a handle");
        curl->multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, 1L);
    }

    static curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) noexcept {
        auto* slot = static_cast<Slot*>(user);
        if (purpose == CURLSOCKTYPE_IPCXN)
            if (const int fd = slot->warm.take(*address); fd >= 0) return slot->handed = fd;
        slot->handed = -1;  // a new socket may reuse the number of a warm one that failed
        return socket(address->family, address->socktype, address->protocol);
    }
    static int on_socket(void* user, curl_socket_t fd, curlsocktype) noexcept {
        return fd == static_cast<Slot*>(user)->handed ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
    }
};

HttpClient::HttpClient(std::optional<std::string> proxy, HttpTimeouts timeouts,
                       std::size_t max_connections, std::optional<std::string> ca_file)
    : proxy_(proxy && !proxy->empty() ? std::move(proxy) : std::nullopt),
      ca_file_(std::move(ca_file)),
      timeouts_(timeouts),
      max_connections_(std::max<std::size_t>(1, max_connections)) {
    warm_ = std::make_unique<Warm>(*this);
}

HttpClient::~HttpClient() = default;

void HttpClient::prewarm(const std::string& url) {
    warm_->want(url);
}

bool HttpClient::has_warm_connection() const {
    std::lock_guard lock(warm_->mutex);
    return warm_->ready.has_value();
}

void HttpClient::_load_locked() {
    if (curl_) return;
    curl_ = std::make_shared<const Curl>();
    shared_ = std::make_unique<Shared>(curl_);
}

std::shared_ptr<const HttpClient::Curl> HttpClient::_curl() {
    std::lock_guard lock(pool_mutex_);
    _load_locked();
    curl_used_ = Clock::now();
    return curl_;
}

std::optional<Clock::time_point> HttpClient::_close_idle(Clock::time_point now) {
    // Let go outside the lock, in this order: the slots, the share handle, libcurl.
    std::shared_ptr<const Curl> unloading;
    std::unique_ptr<Shared> unsharing;
    std::vector<std::unique_ptr<Slot>> closing;
    std::optional<Clock::time_point> next;
    {
        std::lock_guard lock(pool_mutex_);
        std::erase_if(free_, [&](Slot* slot) {
            const auto due = slot->freed + timeouts_.idle;
            if (due > now) {
                next = std::min(next.value_or(due), due);
                return false;
            }
            const auto owned = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.get() == slot; });
            closing.push_back(std::move(*owned));
            slots_.erase(owned);
            return true;
        });
        if (curl_ && slots_.empty()) {
            const auto due = curl_used_ + timeouts_.idle;
            if (due > now) {
                next = std::min(next.value_or(due), due);
            } else {
                unsharing = std::move(shared_);
                unloading = std::move(curl_);
            }
        }
    }
    if (!closing.empty()) pool_cv_.notify_all();  // a waiter may make a new slot now
    return next;
}

HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers) {
    return _perform(url, headers, nullptr);
}

HttpResponse HttpClient::post(const std::string& url, const HttpHeaders& headers,
                              const PostRequest& request, std::optional<std::chrono::milliseconds> total) {
    return _perform(url, headers, &request, total);
}

HttpClient::Slot* HttpClient::_acquire() {
    std::unique_lock lock(pool_mutex_);
    const bool ok = pool_cv_.wait_for(lock, timeouts_.pool, [this] {
        return !free_.empty() || slots_.size() < max_connections_;
    });
    if (!ok) throw HttpTransportError("no free connection within " + format_seconds(timeouts_.pool));
    if (free_.empty()) {
        _load_locked();
        return slots_.emplace_back(std::make_unique<Slot>(curl_, shared_->share, *warm_)).get();
    }
    Slot* slot = free_.back();
    free_.pop_back();
    return slot;
}

void HttpClient::_release(Slot* slot) {
    {
        std::lock_guard lock(pool_mutex_);
        slot->freed = curl_used_ = Clock::now();
        free_.push_back(slot);
    }
    pool_cv_.notify_one();
    warm_->slot_released();
}

std::string HttpClient::_scrub(std::string text) const {
    // scheme://user:password@host: the credentials never leave in a message whole.
    return proxy_ ? scrub(std::move(text), proxy_secrets(*proxy_)) : text;
}

HttpResponse HttpClient::_perform(const std::string& url, const HttpHeaders& headers,
                                  const PostRequest* request, std::optional<std::chrono::milliseconds> total) {
    const std::shared_ptr<const Curl> held = _curl();  // loaded from here to the end of the request
    const Curl& curl = *held;
    // Local problems first: they are not the service's fault and send nothing.
    Slist header_list(nullptr, curl.slist_free_all);
    auto add_header = [&](const std::string& line) {
        curl_slist* next = curl.slist_append(header_list.get(), line.c_str());
        if (!next) throw std::bad_alloc();
        (void)header_list.release();
        header_list.reset(next);
    };
    for (const auto& [name, value] : headers) {
        check_header_value(value);
        add_header(name + ": " + value);
    }
    add_header("Expect:");  // libcurl would otherwise wait for 100-continue on large bodies
    if (request) {
        for (const auto& f : request->files) {
            if (!f.data.empty()) continue;
            std::ifstream probe(f.path, std::ios::binary);
            if (!probe)
                throw std::runtime_error("cannot read " + f.path.string() + ": " + std::strerror(errno));
        }
        if (request->json_body && request->files.empty() && request->data.empty())
            add_header("Content-Type: application/json");
    }

    Slot* slot = _acquire();
    struct Release {
        HttpClient* self;
        Slot* slot;
        ~Release() { self->_release(slot); }
    } release{this, slot};

    CURL* h = slot->easy.get();
    curl.easy_reset(h);
    slot->error[0] = '\0';
    Transfer t;
    std::string json_text;
    Mime mime(nullptr, curl.mime_free);

    curl.easy_setopt(h, CURLOPT_URL, url.c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_SHARE, slot->share);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, slot->error.data());
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    // A server that trickles a byte now and then never trips the inactivity time-outs.
    if (total) curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, total->count())));
    // Always set: an unset proxy makes libcurl follow the *_proxy environment variables.
    curl.easy_setopt(h, CURLOPT_PROXY, proxy_ ? proxy_->c_str() : "");
    curl.easy_setopt(h, CURLOPT_NOPROXY, "");
    if (ca_file_) curl.easy_setopt(h, CURLOPT_CAINFO, ca_file_->c_str());
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl.easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_prereq);
    curl.easy_setopt(h, CURLOPT_PREREQDATA, &t);
    slot->handed = -1;
    curl.easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Slot::open_socket);
    curl.easy_setopt(h, CURLOPT_OPENSOCKETDATA, slot);
    curl.easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &Slot::on_socket);
    curl.easy_setopt(h, CURLOPT_SOCKOPTDATA, slot);

    if (!request) {
        curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (!request->data.empty() || !request->files.empty()) {
        mime.reset(curl.mime_init(h));
        if (!mime) throw std::bad_alloc();
        for (const auto& [name, value] : request->data) {
            curl_mimepart* part = curl.mime_addpart(mime.get());
            curl.mime_name(part, name.c_str());
            curl.mime_data(part, value.data(), value.size());
        }
        for (const auto& f : request->files) {
            curl_mimepart* part = curl.mime_addpart(mime.get());
            curl.mime_name(part, f.field.c_str());
            // A fresh part per attempt: the file is read whole from its beginning each time.
            if (f.data.empty())
                curl.mime_filedata(part, f.path.c_str());
            else
                curl.mime_data(part, f.data.data(), f.data.size());
            curl.mime_filename(part, f.filename.c_str());
            if (!f.content_type.empty()) curl.mime_type(part, f.content_type.c_str());
        }
        curl.easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else {
        json_text = request->json_body ? request->json_body->dump() : std::string();
        curl.easy_setopt(h, CURLOPT_POST, 1L);
        curl.easy_setopt(h, CURLOPT_POSTFIELDS, json_text.c_str());
        curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_text.size()));
    }

    CURLM* multi = slot->multi.get();
    curl.multi_add_handle(multi, h);
    struct Detach {
        const Curl& curl;
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl.multi_remove_handle(multi, easy); }
    } detach{curl, multi, h};

    Activity activity;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl.multi_perform(multi, &running); mc != CURLM_OK)
            throw HttpTransportError(curl.multi_strerror(mc));
        int queued = 0;
        if (const CURLMsg* msg = curl.multi_info_read(multi, &queued); msg && msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            break;
        }
        if (running == 0) break;
        const auto now = Clock::now();
        activity.update(curl, h, t.sending, now);
        auto wait = activity.check(timeouts_, now);
        long curl_wait = -1;
        curl.multi_timeout(multi, &curl_wait);
        if (curl_wait >= 0) wait = std::min(wait, milliseconds(curl_wait));
        const int wait_ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 1, 1000));
        if (const CURLMcode pc = curl.multi_poll(multi, nullptr, 0, wait_ms, nullptr); pc != CURLM_OK)
            throw HttpTransportError(curl.multi_strerror(pc));
    }

    // Not a transport failure: another attempt would meet the same server.
    if (t.too_large) throw std::runtime_error(answer_too_large());
    trace_point("answer-received");
    if (result != CURLE_OK) {
        std::string text = slot->error[0] ? std::string(slot->error.data()) : curl.easy_strerror(result);
        throw HttpTransportError(_scrub(std::move(text)));
    }
    HttpResponse response;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(t.body);
    return response;
}

}  // namespace murmel
