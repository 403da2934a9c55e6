#pragma once
// Opt-in timing points for the whole-program measurements (bench/whole_program.sh): with the
// environment variable VOXLET_TRACE set, trace_point writes the debug line "trace NAME SECONDS"
// (wall clock since the epoch, to the microsecond) to the log. Without it, a call costs one test
// of a flag: the points sit on the recording's start path.
//
// Threads: any.

#include <ctime>

#include "murmel/base/log.h"

namespace murmel {

inline void trace_point(const char* name) noexcept {
    if (!log::debug_enabled()) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    log::debug("trace %s %lld.%06ld", name, static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
}

}  // namespace murmel
