// A stand-in process for the start-up tests. Modes (first argument):
//   term     prints "ready", then waits; ends on SIGTERM
//   ignore   ignores SIGTERM, prints "ready", then waits
//   restart  restarts itself (no arguments)
//   log FILE redirects output to FILE as the program does, then prints from several places
//   logfill FILE N  redirects output to FILE, then logs N lines of 1000 bytes through log_event
// Every start appends "<pid> <argc> <argv...>" to $VOXLET_HELPER_OUT when that is set.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "murmel/app/event_log.h"
#include "murmel/app/instances.h"
#include "murmel/app/startup.h"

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
    if (mode == "term" || mode == "ignore") {
        if (mode == "ignore") signal(SIGTERM, SIG_IGN);
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (mode == "restart") murmel::restart_program(murmel::executable_path(argv[0]));
    if (mode == "log" && argc > 2) {
        const bool redirected = murmel::redirect_output_to_log(argv[2]);
        std::printf("redirected=%d\n", redirected ? 1 : 0);
        std::thread([] { std::printf("from a second thread\n"); }).join();
        std::fprintf(stderr, "from fprintf(stderr)\n");
        std::cerr << "from std::cerr" << std::endl;
        const char raw[] = "from write(2)\n";
        if (write(2, raw, std::strlen(raw)) < 0) return 1;
    }
    if (mode == "logfill" && argc > 3) {
        murmel::redirect_output_to_log(argv[2]);
        const std::string text(1000 - 29, 'x');  // with the time stamp, kind and LF: 1000 bytes a line
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) murmel::log_event("notice", text);
    }
    return 0;
}
