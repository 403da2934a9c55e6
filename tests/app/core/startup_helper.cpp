// A stand-in process for the start-up tests. Modes (first argument):
//   term     prints "ready", then waits; ends on SIGTERM
//   ignore   ignores SIGTERM, prints "ready", then waits
//   hold LOCK, hold-ignore LOCK  as term and ignore, holding the instance lock LOCK
//   restart  restarts itself (no arguments)
//   log FILE redirects output to FILE as the program does, then prints from several places
//   logfill FILE N  redirects output to FILE, then logs N lines of 1000 bytes
//   levels FILE KEY  redirects output to FILE, registers KEY as a secret, then writes one line
//            at each level (each naming KEY) and a trace point
// Every start appends "<pid> <argc> <argv...>" to $VOXLET_HELPER_OUT when that is set.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "murmel/app/core/instances.h"
#include "murmel/app/core/startup.h"
#include "murmel/base/log.h"
#include "murmel/base/trace.h"
#include "murmel/pipeline/scrub.h"

int main(int argc, char** argv) {
    if (const char* out = std::getenv("VOXLET_HELPER_OUT")) {
        if (std::FILE* f = std::fopen(out, "a")) {
            std::fprintf(f, "%d %d", static_cast<int>(getpid()), argc);
            for (int i = 0; i < argc; ++i) std::fprintf(f, " %s", argv[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    const std::string_view mode = argc > 1 ? argv[1] : "";
    std::optional<murmel::InstanceLock> lock;
    if (mode.starts_with("hold") && argc > 2 && !(lock = murmel::InstanceLock::try_take(argv[2]))) {
        std::printf("the lock is taken\n");
        return 1;
    }
    if (mode == "term" || mode == "ignore" || mode == "hold" || mode == "hold-ignore") {
        if (mode.ends_with("ignore")) signal(SIGTERM, SIG_IGN);
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (mode == "restart") murmel::restart_program(murmel::executable_path(argv[0]));
    if (mode == "log" && argc > 2) {
        const bool redirected = murmel::log::redirect_output_to_log(argv[2]);
        std::printf("redirected=%d\n", redirected ? 1 : 0);
        std::thread([] { std::printf("from a second thread\n"); }).join();
        std::fprintf(stderr, "from fprintf(stderr)\n");
        std::cerr << "from std::cerr" << std::endl;
        const char raw[] = "from write(2)\n";
        if (write(2, raw, std::strlen(raw)) < 0) return 1;
    }
    if (mode == "logfill" && argc > 3) {
        murmel::log::redirect_output_to_log(argv[2]);
        const std::string text(1000 - 31, 'x');  // with the time stamp, level and LF: 1000 bytes a line
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) murmel::log::info("%s", text.c_str());
    }
    if (mode == "levels" && argc > 3) {
        murmel::log::redirect_output_to_log(argv[2]);
        murmel::register_secret(argv[3]);
        murmel::log::error("error with %s", argv[3]);
        murmel::log::warn("warn with %s", argv[3]);
        murmel::log::info("info with %s", argv[3]);
        murmel::log::debug("debug with %s", argv[3]);
        murmel::trace_point("listener-ready");
    }
    return 0;
}
