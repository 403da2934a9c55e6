/*
 * Forwards loopback TCP connections to a target port while holding every byte for a fixed time in
 * each direction. The accepting thread polls the listening socket, opens a connection to the
 * target for each client and pairs the two sockets in a Link with one Pipe per direction. In each
 * Pipe, a reader thread stamps every received chunk with a due time and queues it, and a writer
 * thread sends each chunk once it is due, half-closing the target socket when it reaches the
 * end-of-stream chunk. The list of links is shared by the accepting thread and the destructor
 * under a mutex. Destruction stops accepting first, then stops every pipe, then joins their
 * threads and closes the sockets.
 */
#include "bench/latency_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace voxlet::bench {
namespace {

using Clock = std::chrono::steady_clock;

// errno is read when the exception is built, so this must be called right after the failing system
// call.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

int loopback_socket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("relay: socket");
    // TCP_NODELAY keeps Nagle's algorithm from holding back small writes, which would add its own
    // delay on top of the measured one.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// One direction of one connection: bytes read from `from` are written to `to` once `delay` has
// passed since they arrived, and not before `not_before` + `delay`. The end of the stream is
// passed on the same way.
class Pipe {
public:
    Pipe(int from, int to, std::chrono::milliseconds delay, Clock::time_point not_before)
        : from_(from), to_(to), delay_(delay), not_before_(not_before) {
        // Both threads start here, so every member they use must already be set; that holds
        // because those members are declared before reader_ and writer_.
        reader_ = std::thread([this] { _read(); });
        writer_ = std::thread([this] { _write(); });
    }
    ~Pipe() {
        stop();
        reader_.join();
        writer_.join();
    }
    // Shutting down `from_` wakes a reader that is blocked in recv: recv returns 0, and the reader
    // queues an end chunk and returns.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        ::shutdown(from_, SHUT_RDWR);
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;  // empty: the end of the stream
    };

    void _read() {
        std::vector<char> buf(256 * 1024);
        for (;;) {
            const ssize_t n = ::recv(from_, buf.data(), buf.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            // For example, with a delay of 25 ms and not_before at accept + 50 ms, bytes read at
            // accept + 10 ms are due at accept + 75 ms, and bytes read at accept + 60 ms are due
            // at accept + 85 ms. Due times never decrease, so the front of the queue is always the
            // earliest.
            Chunk c{std::max(Clock::now(), not_before_) + delay_, {}};
            // A closed peer (n == 0) or an error leaves the bytes empty, which the writer treats
            // as the end of the stream.
            if (n > 0) c.bytes.assign(buf.begin(), buf.begin() + n);
            {
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(c));
            }
            cv_.notify_all();
            if (n <= 0) return;
        }
    }

    void _write() {
        for (;;) {
            Chunk c;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // An empty queue here means stop was requested with nothing pending.
                if (queue_.empty()) return;
                const auto due = queue_.front().due;
                // Returns when stop is requested before the front chunk is due; chunks still
                // queued are then dropped.
                if (cv_.wait_until(lock, due, [this] { return stopping_; })) return;
                c = std::move(queue_.front());
                queue_.pop_front();
            }
            if (c.bytes.empty()) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            const char* p = c.bytes.data();
            std::size_t left = c.bytes.size();
            while (left > 0) {
                // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
                // SIGPIPE in the process.
                const ssize_t w = ::send(to_, p, left, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return;
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        }
    }

    int from_;
    int to_;
    std::chrono::milliseconds delay_;
    Clock::time_point not_before_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Chunk> queue_;
    bool stopping_ = false;
    std::thread reader_;
    std::thread writer_;
};

struct Link {
    int client;
    int server;
    std::unique_ptr<Pipe> up;
    std::unique_ptr<Pipe> down;
    // The pipes are destroyed first, which joins their threads, so no thread still uses a
    // descriptor when it is closed.
    ~Link() {
        up.reset();
        down.reset();
        ::close(client);
        ::close(server);
    }
};

}  // namespace

struct LatencyRelay::Impl {
    int listener = -1;
    int port = 0;
    int target = 0;
    std::chrono::milliseconds one_way{};
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::mutex mutex;
    std::list<std::unique_ptr<Link>> links;
    std::thread acceptor;

    void accept_loop() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The 50 ms timeout lets the loop see `stopping` within about 50 ms even when no
            // client connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int server = loopback_socket();
            const sockaddr_in a = loopback(target);
            // When the target refuses the connection, the client is closed and is not counted.
            if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            ++accepted;
            auto link = std::make_unique<Link>();
            link->client = client;
            link->server = server;
            // The kernel completed the client's TCP handshake at once; its first bytes wait the
            // round trip that handshake takes on a real network.
            const auto now = Clock::now();
            link->up = std::make_unique<Pipe>(client, server, one_way, now + 2 * one_way);
            // Replies have no extra hold: with `not_before` set to now, only the one-way delay
            // applies.
            link->down = std::make_unique<Pipe>(server, client, one_way, now);
            std::lock_guard lock(mutex);
            links.push_back(std::move(link));
        }
    }
};

LatencyRelay::LatencyRelay(int target_port, std::chrono::milliseconds one_way)
    : impl_(std::make_unique<Impl>()) {
    impl_->target = target_port;
    impl_->one_way = one_way;
    impl_->listener = loopback_socket();
    const sockaddr_in a = loopback(0);
    if (::bind(impl_->listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) fail("relay: bind");
    if (::listen(impl_->listener, 64) != 0) fail("relay: listen");
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&bound), &len);
    // The port is read back because bind asked for port 0, which lets the kernel choose a free
    // one.
    impl_->port = ntohs(bound.sin_port);
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

LatencyRelay::~LatencyRelay() {
    impl_->stopping = true;
    // The acceptor is joined before the links are touched, so no new link can be added while they
    // are being stopped.
    impl_->acceptor.join();
    ::close(impl_->listener);
    std::lock_guard lock(impl_->mutex);
    for (auto& link : impl_->links) {
        // Every pipe is stopped first, so all connections start closing at once; clear() then runs
        // each Link's destructor, which joins the threads and closes the sockets.
        link->up->stop();
        link->down->stop();
    }
    impl_->links.clear();
}

int LatencyRelay::port() const { return impl_->port; }
int LatencyRelay::connections() const { return impl_->accepted; }

}  // namespace voxlet::bench
