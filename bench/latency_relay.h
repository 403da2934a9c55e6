#pragma once
// A TCP relay on loopback that delays every byte by a fixed time in each direction, so that a
// client and a server on this machine see a round trip of twice that time, as on a real network
// (bandwidth is not limited). The kernel completes a connection's TCP handshake at once, so the
// first bytes a client sends also wait one round trip, the handshake's cost on a real network.
// No kernel support and no privileges needed.
//
// Threads: constructed and destroyed on the caller's thread; an accepting thread, and per
// connection two threads per direction (one reads, one writes when the delay has passed).

#include <chrono>
#include <memory>

namespace voxlet::bench {

class LatencyRelay {
public:
    /// Listens on 127.0.0.1 (any free port) and forwards each connection to 127.0.0.1:`target_port`,
    /// holding the bytes `one_way` in each direction. Throws std::system_error when it cannot listen.
    LatencyRelay(int target_port, std::chrono::milliseconds one_way);
    /// Closes every connection and joins every thread.
    ~LatencyRelay();
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    int port() const;
    /// Connections accepted so far.
    int connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace voxlet::bench
