#include <curl/curl.h>

#include <cstdio>

#include "murmel/app/startup.h"

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);  // once, before any thread
    const murmel::Startup startup = murmel::run_startup(argc, argv);
    if (startup.exit_status) return *startup.exit_status;
    std::puts("Voxlet: started; the tray application arrives with the controller");
    return 0;
}
