/*
 * Reads the /proc/self/exe link; when that fails, returns argv0 made absolute and resolved as far
 * as it exists.
 */
#include "murmel/cli/self_path.h"

#include <system_error>

namespace murmel::cli {

std::filesystem::path self_executable(const char* argv0) {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return p;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(argv0 ? argv0 : "", ec), ec);
}

}  // namespace murmel::cli
