// voxlet-cli: recognition from the command line with the program's data folder and settings.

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
        return murmel::cli::run(args, paths, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "voxlet-cli: " << e.what() << '\n';
        return murmel::cli::EXIT_FAILED;
    }
}
