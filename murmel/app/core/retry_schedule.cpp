/*
 * Classifies failures, stamps the key files, and times the retries. step_ indexes RETRY_PAUSES: it
 * grows on each transient failure and resets on an answer. keys_rejected stops retries until the
 * key-file stamp differs from the refused one.
 */
#include "murmel/app/core/retry_schedule.h"

#include <algorithm>

#include "murmel/base/files.h"
#include "murmel/pipeline/keys.h"

namespace murmel {

// A 400, 413 or 415 wins over refused keys, so {401, 413} gives bad_recording. {401, 0} gives
// transient, {403, 401} gives keys_rejected, and an empty list means no key was tried.
ServiceOutcome classify_statuses(const std::vector<int>& statuses) {
    if (statuses.empty()) return ServiceOutcome::keys_rejected;
    const auto is = [](std::initializer_list<int> set) {
        return [set](int s) { return std::find(set.begin(), set.end(), s) != set.end(); };
    };
    if (std::any_of(statuses.begin(), statuses.end(), is({400, 413, 415}))) return ServiceOutcome::bad_recording;
    if (std::all_of(statuses.begin(), statuses.end(), is({401, 403}))) return ServiceOutcome::keys_rejected;
    return ServiceOutcome::transient;
}

ServiceOutcome classify_failure(const std::exception& error) {
    if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return classify_statuses(service->statuses);
    return ServiceOutcome::transient;
}

KeyFilesStamp key_files_stamp(const std::vector<std::filesystem::path>& key_files) {
    KeyFilesStamp stamp;
    for (const auto& path : key_files) {
        KeyFilesStamp::File file;
        // An empty path still adds a default entry, so positions stay aligned when two stamps are
        // compared.
        if (!path.empty()) {
            const files::FileStamp st = files::file_stamp(path);
            file = {st.exists, st.size, st.mtime_ns, st.inode};
        }
        stamp.files.push_back(file);
    }
    return stamp;
}

// At scale 1 the first retry comes 30 s after the start.
RetrySchedule::RetrySchedule(Time now, double scale) : scale_(scale), next_at_(now + pause(0)) {}

std::chrono::milliseconds RetrySchedule::pause(std::size_t step) const {
    // A step past the end reads the last pause. For example, step 2 at scale 0.01 gives 120 s ×
    // 0.01 = 1200 ms.
    const std::chrono::duration<double> unscaled = RETRY_PAUSES[std::min(step, RETRY_PAUSES.size() - 1)];
    return std::chrono::round<std::chrono::milliseconds>(unscaled * scale_);
}

bool RetrySchedule::due(Time now, const KeyFilesStamp& keys) const {
    // While the schedule waits for keys, time plays no part.
    if (waiting_for_keys_) return keys != rejected_keys_;
    return now >= next_at_;
}

void RetrySchedule::record(ServiceOutcome outcome, Time now, const KeyFilesStamp& keys, bool by_retry) {
    switch (outcome) {
        case ServiceOutcome::answered:
            step_ = 0;
            waiting_for_keys_ = false;
            // After a dictation, min keeps an earlier due time. A due time 8 minutes away moves to
            // 30 s from now.
            next_at_ = by_retry ? now : std::min(next_at_, now + pause(0));
            return;
        case ServiceOutcome::transient:
            waiting_for_keys_ = false;
            // The current step's pause is used first, then the step advances, giving 30 s, 1 min,
            // 2 min, 5 min, 10 min, then 10 min again.
            next_at_ = now + pause(step_);
            if (step_ + 1 < RETRY_PAUSES.size()) ++step_;
            return;
        case ServiceOutcome::keys_rejected:
            waiting_for_keys_ = true;
            rejected_keys_ = keys;
            return;
        case ServiceOutcome::bad_recording:
            return;
    }
}

}  // namespace murmel
