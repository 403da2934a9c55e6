#pragma once
// Opt-in timing points for the whole-program measurements (bench/whole_program.sh): with the
// environment variable VOXLET_TRACE set, trace_point writes "trace NAME SECONDS" (wall clock, to
// the microsecond) as one line on standard error, which is the log file when output is
// redirected. Without it, a call costs one test of a flag.
//
// Threads: any; one fprintf per call.

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace murmel {

inline void trace_point(const char* name) noexcept {
    static const bool enabled = std::getenv("VOXLET_TRACE") != nullptr;
    if (!enabled) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "trace %s %lld.%06ld\n", name, static_cast<long long>(now.tv_sec),
                 now.tv_nsec / 1000);
}

}  // namespace murmel
