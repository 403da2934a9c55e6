/*
 * Scans failed/ for .wav files, oldest first, and on a tick hands that list to a worker thread
 * that claims the first free file, checks that it is 16 kHz mono 16-bit PCM with samples, and
 * recognises it. The worker puts its RetryAttempt into the shared slot. The next tick swaps the
 * attempt out, joins the thread, and passes the attempt to _take, which updates the round, the
 * left-alone map, the recognised list and the schedule. A refused file is remembered by its size
 * and modification time, so it is skipped until it is written anew.
 */
#include "murmel/app/core/retry_queue.h"


#include <algorithm>
#include <ctime>
#include <exception>

#include "murmel/texts/texts.h"
#include "murmel/base/files.h"
#include "murmel/base/log.h"
#include "murmel/base/trace.h"
#include "murmel/pipeline/recordings.h"
#include "murmel/recorder/wav.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

// A regular file's stamp; anything else (gone, a folder) reads as absent.
files::FileStamp stat_of(const fs::path& path) {
    files::FileStamp st = files::file_stamp(path);
    if (!st.regular) st = {};
    return st;
}

}  // namespace

// Drops the fractional seconds and formats local time. An 8-byte buffer holds the five characters
// of "HH:MM" plus the terminator.
std::string clock_time(double time) {
    const auto t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &local);
    return buf;
}

// Any read failure becomes the problem text through e.what(). Format 1 is the WAV header's code
// for plain PCM, and empty data means the header has no samples.
std::string foreign_recording_problem(const fs::path& path) {
    try {
        const WavFile wav = read_wav(path);
        if (wav.format != 1 || wav.channels != 1 || wav.sample_rate != 16000 || wav.bits_per_sample != 16)
            return "не 16 кГц моно 16 бит PCM";
        if (wav.data.empty()) return "в файле нет звука";
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Walks the candidates in order. The first claim that succeeds ends the loop whichever way
// recognition goes, so one attempt touches at most one file. When no claim succeeds, the attempt
// comes back without a file.
RetryAttempt attempt_kept(const std::vector<fs::path>& candidates,
                          const std::function<ProcessResult(const fs::path&)>& recognise) {
    RetryAttempt attempt;
    for (const fs::path& path : candidates) {
        std::optional<RecordingClaim> claim = RecordingClaim::take(path);
        if (!claim) continue;  // recognised elsewhere right now, or gone
        attempt.file = path;
        trace_point("retry-claimed");
        // Turns nanoseconds into seconds. For example, 2500000000 ns becomes 2.5 s.
        attempt.recorded_at = static_cast<double>(stat_of(path).mtime_ns) / 1e9;
        // A foreign file is never sent. It gets bad_recording so that _take leaves it alone, and
        // its foreign flag keeps it away from the schedule.
        if (std::string problem = foreign_recording_problem(path); !problem.empty()) {
            attempt.foreign = true;
            attempt.outcome = ServiceOutcome::bad_recording;
            attempt.error = std::move(problem);
            return attempt;
        }
        try {
            const ProcessResult result = recognise(path);
            attempt.outcome = ServiceOutcome::answered;
            attempt.text = result.final_text;
            // In the history now: gone before the claim is let go, so nobody recognises it again.
            if (!claim->remove(path)) log::error("cannot remove the recognised %s", path.c_str());
        } catch (const std::exception& e) {
            // A ServiceError is judged by its HTTP statuses. Any other exception counts as
            // transient.
            attempt.outcome = classify_failure(e);
            attempt.error = e.what();
        } catch (...) {
            attempt.outcome = ServiceOutcome::transient;
            attempt.error = texts::UNKNOWN_FAILURE;
        }
        return attempt;
    }
    return attempt;
}

// pause_scale reaches the schedule, so the first automatic retry comes one scaled pause after
// `now`.
RetryQueue::RetryQueue(fs::path failed_dir, RetrySeams seams, RetrySchedule::Time now, double pause_scale)
    : failed_dir_(std::move(failed_dir)), seams_(std::move(seams)), schedule_(now, pause_scale) {}

// Blocks until a worker still running has finished its attempt.
RetryQueue::~RetryQueue() {
    if (worker_.joinable()) worker_.join();
}

std::vector<fs::path> RetryQueue::_candidates() const {
    std::vector<std::pair<long long, fs::path>> found;
    std::error_code ec;
    // An error while opening or stepping through the folder ends the scan quietly, keeping what
    // was found so far.
    for (fs::directory_iterator it(failed_dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".wav") continue;
        const files::FileStamp st = stat_of(p);
        if (!st.exists || _left_alone(p)) continue;
        found.emplace_back(st.mtime_ns, p);
    }
    // Pairs sort by modification time first, and files with the same time fall back to path order.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& [t, p] : found) out.push_back(std::move(p));
    return out;
}

bool RetryQueue::_left_alone(const fs::path& path) const {
    const auto it = left_alone_.find(path);
    if (it == left_alone_.end()) return false;
    const files::FileStamp st = stat_of(path);
    // A file written anew under the same name is another recording.
    return st.exists && it->second == FileStamp{st.size, st.mtime_ns};
}

// Unlike _candidates, this keeps left-alone files, marking them with a flag, and sorts newest
// first by time only.
std::vector<KeptRecording> RetryQueue::kept_recordings() const {
    std::vector<std::pair<long long, KeptRecording>> found;
    std::error_code ec;
    for (fs::directory_iterator it(failed_dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".wav") continue;
        const files::FileStamp st = stat_of(p);
        if (!st.exists) continue;
        found.emplace_back(st.mtime_ns, KeptRecording{p, static_cast<double>(st.mtime_ns) / 1e9, _left_alone(p)});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<KeptRecording> out;
    out.reserve(found.size());
    for (auto& [t, kept] : found) out.push_back(std::move(kept));
    return out;
}

bool remove_kept(const fs::path& path) {
    // The claim stops the deletion of a file that is being recognised somewhere right now.
    std::optional<RecordingClaim> claim = RecordingClaim::take(path);
    if (!claim) {
        std::error_code ec;
        return !fs::exists(path, ec) && !ec;  // gone already counts; claimed elsewhere does not
    }
    return claim->remove(path);
}

// Scans the folder again on each call.
std::size_t RetryQueue::waiting() const { return _candidates().size(); }

// Entries for files deleted or rewritten since stay in the map but are not counted, because
// _left_alone no longer matches them.
std::size_t RetryQueue::left_alone() const {
    std::size_t n = 0;
    for (const auto& [path, stamp] : left_alone_) n += _left_alone(path) ? 1 : 0;
    return n;
}

void RetryQueue::dictation_ended(ServiceOutcome outcome, RetrySchedule::Time now) {
    // Passes by_retry as false, so an answered dictation can only bring the next retry closer.
    schedule_.record(outcome, now, seams_.key_stamp(), false);
}

void RetryQueue::recognise_now() {
    round_ = true;
    // Clearing the tried set lets every waiting file be tried once more in the new round.
    round_tried_.clear();
}

void RetryQueue::tick(RetrySchedule::Time now, bool busy, bool automatic) {
    std::optional<RetryAttempt> done;
    {
        std::lock_guard lock(slot_->mutex);
        done.swap(slot_->done);
    }
    if (done) {
        running_ = false;
        if (worker_.joinable()) worker_.join();  // it has handed its result over: a moment at most
        _take(std::move(*done), now);
    }
    if (running_ || busy) return;

    const KeyFilesStamp keys = seams_.key_stamp();
    // Keys are reloaded only on a change seen after an earlier look, so the first tick just
    // records the stamp.
    if (seen_keys_ && *seen_keys_ != keys && seams_.reload_keys) seams_.reload_keys();
    seen_keys_ = keys;

    // A round ignores both the schedule and the automatic setting.
    if (!round_ && !(automatic && schedule_.due(now, keys))) return;
    std::vector<fs::path> candidates = _candidates();
    if (round_) {
        // The round ends once each candidate has been tried.
        std::erase_if(candidates, [&](const fs::path& p) { return round_tried_.contains(p); });
        if (candidates.empty()) {
            round_ = false;
            return;
        }
    }
    if (candidates.empty()) return;

    // running_ is set before spawning. The worker holds the slot through its own shared_ptr, so it
    // can still write its result there.
    running_ = true;
    worker_ = seams_.spawn([slot = slot_, recognise = seams_.recognise, candidates = std::move(candidates)] {
        RetryAttempt attempt = attempt_kept(candidates, recognise);
        std::lock_guard lock(slot->mutex);
        slot->done = std::move(attempt);
    });
}

void RetryQueue::_take(RetryAttempt attempt, RetrySchedule::Time now) {
    if (!attempt.file) {
        // Every candidate was claimed elsewhere: they are being recognised there.
        round_ = false;
        return;
    }
    const fs::path& file = *attempt.file;
    // Files are marked tried whatever the outcome, so a round never repeats a file.
    round_tried_.insert(file);
    const std::string name = file.filename().string();
    if (attempt.outcome == ServiceOutcome::answered) {
        recognised_.push_back(KeptText{attempt.recorded_at, attempt.text});
        seams_.notify(attempt.text.empty() ? texts::kept_nothing_heard(clock_time(attempt.recorded_at))
                                           : texts::kept_recognised(clock_time(attempt.recorded_at), attempt.text));
    } else if (attempt.outcome == ServiceOutcome::bad_recording) {
        const files::FileStamp st = stat_of(file);
        // Nothing is stored when the file is already gone.
        if (st.exists) left_alone_[file] = FileStamp{st.size, st.mtime_ns};
        log::warn("failed/%s %s (%s); left alone", name.c_str(),
                  attempt.foreign ? "is not a recording of this program" : "is refused by the service",
                  attempt.error.c_str());
    } else {
        log::warn("retry of failed/%s failed: %s", name.c_str(), attempt.error.c_str());
        round_ = false;  // the others would fail the same way now
    }
    // Foreign files leave the schedule as it is. A service-refused file passes bad_recording to
    // the schedule, and record ignores it.
    if (!attempt.foreign) schedule_.record(attempt.outcome, now, seams_.key_stamp(), true);
    // Tells the menu that counts or texts may have changed.
    if (changed) changed();
}

}  // namespace murmel
