// voxlet-cli: recognition from the command line with the program's data folder and settings.

#include <curl/curl.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "murmel/cli/cli.h"
#include "murmel/cli/self_path.h"
#include "murmel/pipeline/paths.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The same data folder as the program: packaged mode creates it and copies the defaults.
        murmel::Paths paths;
        if (murmel::cli::needs_data_folder(args)) {
            paths = murmel::resolve_paths(murmel::cli::self_executable(argv[0]));
            murmel::prepare_data_dir(paths);
        }
        curl_global_init(CURL_GLOBAL_DEFAULT);  // once, before any thread
        const int status = murmel::cli::run(args, paths, std::cout, std::cerr);
        curl_global_cleanup();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "voxlet-cli: " << e.what() << '\n';
        return murmel::cli::EXIT_FAILED;
    }
}
