#pragma once
// What the controller and a recognition job share about one job: its number, where its
// recording is, and whether the controller gave up on it (the processing watchdog). And the
// paste order: texts are pasted in the order their recordings were stopped.
//
// Threads: JobTicket and PasteOrder are safe on any thread; the controller (main thread) and the
// job's own thread use them at once.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "murmel/app/core/event_queue.h"
#include "murmel/pipeline/recordings.h"

namespace murmel {

class JobTicket {
public:
    explicit JobTicket(JobId id) : id_(id) {}
    JobId id() const { return id_; }

    /// The job's recording is now at `path` (already in failed/ when `kept`). The ticket claims
    /// it (RecordingClaim) until the ticket goes, so nothing else recognises it meanwhile, even
    /// once it is kept in failed/.
    void track(const std::filesystem::path& path, bool kept = false);
    /// The recording was recognised: deletes it, wherever it is now (the watchdog may have kept
    /// it meanwhile). Nothing when none is tracked.
    void discard();
    /// Keeps the recording in `failed_dir` under the name of `time` (once; later calls return
    /// the same path). None when no recording is tracked. Throws std::runtime_error saying why
    /// keeping failed; the file then stays where it is.
    std::optional<std::filesystem::path> keep(const std::filesystem::path& failed_dir, double time);
    /// Where the recording is now, if anywhere.
    std::optional<std::filesystem::path> recording() const;

    /// The controller gave up on the job: its text must never be pasted.
    void abandon();
    bool abandoned() const;

private:
    const JobId id_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
    std::optional<RecordingClaim> claim_;
    bool kept_ = false;
    bool abandoned_ = false;
};

class PasteOrder {
public:
    /// Main thread, when the recording stops: the job takes its place in the order.
    void open(JobId id);
    /// Waits until every job opened before `id` has closed.
    void wait_turn(JobId id);
    /// The job will paste nothing more (done, failed, or given up); idempotent.
    void close(JobId id);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<JobId> open_;
};

}  // namespace murmel
