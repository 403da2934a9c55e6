#include "murmel/app/event_log.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "murmel/app/startup.h"
#include "murmel/pipeline/scrub.h"

namespace murmel {

void log_event(std::string_view kind, std::string_view text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // One write per line, so lines of several threads never interleave.
    // No key or proxy password reaches the log whole.
    const std::string line = std::string(stamp) + " " + std::string(kind) + ": " + scrub_known(std::string(text)) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    rotate_log_when_full();
}

}  // namespace murmel
