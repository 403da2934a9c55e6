/*
 * Collects the start-up notices in a fixed order. First comes one notice naming the recordings
 * moved from pending/ to failed/. Then comes one notice with each loose key file on its own line.
 */
#include "murmel/app/core/startup_notices.h"

#include "murmel/base/log.h"
#include "murmel/pipeline/recordings.h"
#include "murmel/texts/texts.h"

namespace murmel {

std::vector<std::string> startup_notices(const Paths& where) {
    std::vector<std::string> notices;
    const Recovery recovered = recover_pending(where.pending_dir(), where.failed_dir());
    // Recordings that cannot be moved are only logged, never shown to the user.
    for (const auto& problem : recovered.problems) log::error("cannot recover %s", problem.c_str());
    if (!recovered.kept.empty()) {
        std::vector<std::string> names;
        for (const auto& kept : recovered.kept) names.push_back(kept.filename().string());
        notices.push_back(texts::recovered_text(names));
    }
    if (const auto loose = loose_key_files(where); !loose.empty()) {
        std::string notice;
        for (const auto& key_file : loose)
            notice += (notice.empty() ? "" : "\n") + texts::loose_key_file(key_file.file.string(), key_file.mode);
        notices.push_back(std::move(notice));
    }
    return notices;
}

}  // namespace murmel
