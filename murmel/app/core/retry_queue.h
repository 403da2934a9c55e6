#pragma once
// The retry queue: the recordings kept in failed/ (by failed recognitions, quitting, or start-up
// recovery) are recognised again in the background, one at a time, when the schedule
// (retry_schedule.h) says so and nothing is being recorded or recognised, or all at once on
// request. A recognised text is never pasted: the pipeline writes its history line, the queue
// says so in a notice, lists it for the menu, and deletes the file. A file that is not a WAV this
// program writes, or that the service refuses as bad input, is left alone.
//
// One recogniser per file across processes: every attempt claims its file first
// (RecordingClaim), so voxlet-cli retry and a job still working on its recording are never
// raced. A claimed-elsewhere file is skipped for now.
//
// Threads: RetryQueue lives on the main thread; each attempt runs through the `spawn` seam on a
// thread of its own, hands its result back for the next tick, and is joined then. A process that
// ends meanwhile (quitting ends with _Exit) loses nothing: the claim dies with it and the file
// stays in failed/.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "murmel/app/core/retry_schedule.h"
#include "murmel/pipeline/pipeline.h"

namespace murmel {

/// A kept recording recognised since the start.
struct KeptText {
    double recorded_at = 0;  ///< wall-clock time the recording was written
    std::string text;        ///< empty when the service heard no speech in it
};

struct RetrySeams {
    /// Recognises a WAV file and writes its history line; throws on failure. Any thread.
    std::function<ProcessResult(const std::filesystem::path&)> recognise;
    /// The key files as they are now.
    std::function<KeyFilesStamp()> key_stamp;
    /// The key files changed since the last look: read them again.
    std::function<void()> reload_keys;
    /// Runs `work` away from the main thread and returns that thread, which the queue joins once
    /// the work has handed its result over (tests may run it at once and return no thread).
    std::function<std::thread(std::function<void()>)> spawn;
    /// Shows a notice to the user (and logs it).
    std::function<void(const std::string&)> notify;
};

/// What one attempt did (the worker's half, usable on any thread).
struct RetryAttempt {
    std::optional<std::filesystem::path> file;  ///< the file claimed; none when all were taken or gone
    ServiceOutcome outcome = ServiceOutcome::transient;
    bool foreign = false;    ///< not a WAV this program writes (never sent)
    double recorded_at = 0;  ///< its modification time
    std::string text;        ///< answered: the final text
    std::string error;       ///< failed: why
};

/// Claims the first free candidate and recognises it; deletes it (still claimed) when answered.
RetryAttempt attempt_kept(const std::vector<std::filesystem::path>& candidates,
                          const std::function<ProcessResult(const std::filesystem::path&)>& recognise);

/// The local clock time of a Unix time, "HH:MM" (a kept recording's time in texts).
std::string clock_time(double time);

/// Empty when `path` reads as a WAV file this program writes (16 kHz mono 16-bit PCM with
/// samples); else what is wrong.
std::string foreign_recording_problem(const std::filesystem::path& path);

class RetryQueue {
public:
    RetryQueue(std::filesystem::path failed_dir, RetrySeams seams, RetrySchedule::Time now, double pause_scale = 1.0);
    /// Waits for an attempt still running (at most the request's deadline).
    ~RetryQueue();
    RetryQueue(const RetryQueue&) = delete;
    RetryQueue& operator=(const RetryQueue&) = delete;

    /// Every tick: takes in a finished attempt, then starts the next one when none runs, the
    /// program is not `busy` (recording, recognising, quitting) and either a "recognise now"
    /// round is on or `automatic` retries are on and due.
    void tick(RetrySchedule::Time now, bool busy, bool automatic);
    /// A dictation's request ended with `outcome` (its recording, when kept, joins the queue).
    void dictation_ended(ServiceOutcome outcome, RetrySchedule::Time now);
    /// The menu's "recognise now": every waiting recording once, one after another, whatever
    /// the schedule; the round ends early when the service or the keys fail.
    void recognise_now();

    /// Recordings in failed/ still to be recognised (not left alone).
    std::size_t waiting() const;
    /// Recordings left alone: not this program's WAV, or refused by the service.
    std::size_t left_alone() const;
    bool waiting_for_keys() const { return schedule_.waiting_for_keys(); }
    bool running() const { return running_; }
    const std::vector<KeptText>& recognised() const { return recognised_; }
    const std::filesystem::path& failed_dir() const { return failed_dir_; }
    /// Called on the main thread after anything the menu shows changed.
    std::function<void()> changed;

private:
    struct FileStamp {
        long long size = 0;
        long long mtime_ns = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct Slot {
        std::mutex mutex;
        std::optional<RetryAttempt> done;
    };

    /// The .wav files of failed/ not left alone, oldest first.
    std::vector<std::filesystem::path> _candidates() const;
    void _take(RetryAttempt attempt, RetrySchedule::Time now);
    bool _left_alone(const std::filesystem::path& path) const;

    std::filesystem::path failed_dir_;
    RetrySeams seams_;
    RetrySchedule schedule_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    bool running_ = false;
    std::thread worker_;
    bool round_ = false;                         ///< a "recognise now" round is on
    std::set<std::filesystem::path> round_tried_;
    std::map<std::filesystem::path, FileStamp> left_alone_;
    std::optional<KeyFilesStamp> seen_keys_;
    std::vector<KeptText> recognised_;
};

}  // namespace murmel
