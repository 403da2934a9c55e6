/*
 * Builds the background retry queue over the pipeline's failed/ folder. Each seam the queue calls
 * is wired here: recognition and key reloading go to the pipeline, the key stamp reads the secrets
 * and env files, work runs on a plain std::thread, and notices go to the caller's notify. The
 * pause scale comes from the environment.
 */
#include "murmel/app/core/retry_wiring.h"

#include <cstdlib>
#include <thread>

namespace murmel {

double retry_pause_scale() {
    const char* text = std::getenv(RETRY_PAUSE_SCALE_ENV);
    // An unset or empty variable keeps the normal pauses.
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    // The whole text must parse as a number above zero: "0.1" gives 0.1, while "0.1s", "0" or "-2"
    // give 1.
    return end && *end == '\0' && scale > 0 ? scale : 1.0;
}

std::unique_ptr<RetryQueue> make_retry_queue(Pipeline& pipeline, std::function<void(const std::string&)> notify,
                                             RetrySchedule::Time now) {
    const Paths& where = pipeline.paths();
    RetrySeams seams;
    // The lambdas hold the pipeline by reference, so the pipeline must outlive the queue.
    seams.recognise = [&pipeline](const std::filesystem::path& wav) { return pipeline.process(wav); };
    // Captures a copy of the paths, not a reference to the pipeline's.
    seams.key_stamp = [where] { return key_files_stamp({where.secrets_path, where.env_path()}); };
    seams.reload_keys = [&pipeline] { pipeline.reload_keys(); };
    seams.spawn = [](std::function<void()> work) { return std::thread(std::move(work)); };
    seams.notify = std::move(notify);
    return std::make_unique<RetryQueue>(where.failed_dir(), std::move(seams), now, retry_pause_scale());
}

}  // namespace murmel
