#pragma once
// When the kept recordings in failed/ are tried again: what a failure means for trying again, the
// growing pauses after failures that may pass by themselves, and the wait for new keys after
// every key was refused. Pure: times are monotonic time points handed in by the caller, so tests
// run it on a fake clock and a stepped system clock changes nothing.
//
// Threads: RetrySchedule belongs to one thread (the main thread); the free functions are pure
// and safe anywhere.

#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "murmel/app/core/event_queue.h"

namespace murmel {

/// The pauses after consecutive failures that may pass by themselves; the last one repeats.
inline constexpr std::array<std::chrono::seconds, 5> RETRY_PAUSES = {
    std::chrono::seconds{30}, std::chrono::minutes{1}, std::chrono::minutes{2}, std::chrono::minutes{5},
    std::chrono::minutes{10}};

/// What a failed recognition means for trying it again. A ServiceError is judged by its
/// attempts' statuses: all 401/403 (or no key at all) is keys_rejected; any 400/413/415 is
/// bad_recording; the rest (no connection, time-outs, 429, 5xx, a mix of those with refused
/// keys) is transient. Every other failure (a malformed answer, an unreadable reply) is
/// transient too.
ServiceOutcome classify_failure(const std::exception& error);
/// The same for statuses alone (0 for a failure in transport; none for no key).
ServiceOutcome classify_statuses(const std::vector<int>& statuses);

/// What the key files look like on disk (existence, size, modification time to the nanosecond,
/// file identity): a change means the user edited them.
struct KeyFilesStamp {
    struct File {
        bool exists = false;
        long long size = 0;
        long long mtime_ns = 0;
        unsigned long long inode = 0;
        friend bool operator==(const File&, const File&) = default;
    };
    std::vector<File> files;
    friend bool operator==(const KeyFilesStamp&, const KeyFilesStamp&) = default;
};
KeyFilesStamp key_files_stamp(const std::vector<std::filesystem::path>& key_files);

class RetrySchedule {
public:
    using Time = std::chrono::steady_clock::time_point;

    /// The first retry comes one pause after `now` (the start); `scale` multiplies every pause
    /// (a test hook that shortens them).
    explicit RetrySchedule(Time now, double scale = 1.0);

    /// Whether a retry may start at `now` with the key files as they are.
    bool due(Time now, const KeyFilesStamp& keys) const;

    /// A recognition ended with `outcome` at `now`; `by_retry` when it was a kept recording's.
    /// answered: the pauses start over (after a retry the next recording may follow at once,
    /// after a dictation at most one first pause later). transient: the next pause. keys_rejected: no
    /// retry until the key files differ from `keys`. bad_recording: nothing changes (that one
    /// file is left alone by the queue).
    void record(ServiceOutcome outcome, Time now, const KeyFilesStamp& keys, bool by_retry);

    /// When the next retry is due (ignoring the wait for keys).
    Time next_at() const { return next_at_; }
    /// True while retries wait for the key files to change.
    bool waiting_for_keys() const { return waiting_for_keys_; }

private:
    std::chrono::milliseconds pause(std::size_t step) const;

    double scale_;
    std::size_t step_ = 0;  ///< failures in a row, counted into RETRY_PAUSES
    Time next_at_;
    bool waiting_for_keys_ = false;
    KeyFilesStamp rejected_keys_;
};

}  // namespace murmel
