#pragma once
// The retry queue of the running program: the kept recordings in failed/, recognised again in
// the background through the pipeline, never pasted.

#include <functional>
#include <memory>
#include <string>

#include "murmel/app/core/retry_queue.h"
#include "murmel/pipeline/pipeline.h"

namespace murmel {

/// Test hook: a positive number in this variable multiplies every pause between retries of the
/// kept recordings (0.1 makes the first pause 3 s), so end-to-end tests need not wait minutes.
inline constexpr const char* RETRY_PAUSE_SCALE_ENV = "VOXLET_RETRY_PAUSE_SCALE";
/// The pause scale from RETRY_PAUSE_SCALE_ENV; 1 when unset or not a positive number.
double retry_pause_scale();

/// The queue over `pipeline`'s failed/ folder, recognising on threads of its own and telling the
/// user through `notify` (main thread).
std::unique_ptr<RetryQueue> make_retry_queue(Pipeline& pipeline, std::function<void(const std::string&)> notify,
                                             RetrySchedule::Time now);

}  // namespace murmel
