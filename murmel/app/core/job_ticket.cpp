/*
 * Implements the ticket and the paste order, each guarding its state with its own mutex. A
 * ticket's path, kept flag and claim change together under one lock, so another thread never sees
 * them half updated. PasteOrder keeps open job ids in an ordered set: a job goes ahead once no
 * smaller id is open.
 */
#include "murmel/app/core/job_ticket.h"

#include "murmel/pipeline/recordings.h"

namespace murmel {

namespace fs = std::filesystem;

void JobTicket::track(const fs::path& path, bool kept) {
    std::lock_guard lock(mutex_);
    path_ = path;
    kept_ = kept;
    // Assigning drops the ticket's earlier claim, if it had one.
    claim_ = RecordingClaim::take(path);
}

void JobTicket::discard() {
    std::lock_guard lock(mutex_);
    if (!path_) return;
    // A failed removal is ignored; the path and claim are dropped all the same.
    std::error_code ignored;
    fs::remove(*path_, ignored);
    path_.reset();
    claim_.reset();
}

std::optional<fs::path> JobTicket::keep(const fs::path& failed_dir, double time) {
    std::lock_guard lock(mutex_);
    if (!path_) return std::nullopt;
    // If keep_recording throws, path_ and kept_ stay as they were, so a later call tries again.
    if (!kept_) {
        path_ = keep_recording(*path_, failed_dir, time);
        kept_ = true;
    }
    return path_;
}

std::optional<fs::path> JobTicket::recording() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void JobTicket::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
}

bool JobTicket::abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

void PasteOrder::open(JobId id) {
    std::lock_guard lock(mutex_);
    open_.insert(id);
}

void PasteOrder::wait_turn(JobId id) {
    std::unique_lock lock(mutex_);
    // With {3, 5} open, job 5 waits until 3 closes, while job 3 goes at once; an id never opened
    // passes once every smaller one has closed.
    changed_.wait(lock, [&] { return open_.empty() || *open_.begin() >= id; });
}

void PasteOrder::close(JobId id) {
    {
        std::lock_guard lock(mutex_);
        open_.erase(id);
    }
    // Every waiter is woken, because any of them may now be first.
    changed_.notify_all();
}

}  // namespace murmel
