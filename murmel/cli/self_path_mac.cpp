/*
 * Asks dyld for the executable's path and resolves it with weakly_canonical; if either step fails,
 * returns argv0 made absolute instead.
 */
#include "murmel/cli/self_path.h"

#include <mach-o/dyld.h>

#include <cstdint>
#include <system_error>
#include <vector>

namespace murmel::cli {

std::filesystem::path self_executable(const char* argv0) {
    std::error_code ec;
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);  // asks for the size
    // One byte more than reported, all zero, so the path is always terminated.
    std::vector<char> buf(size + 1, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) == 0) {
        auto p = std::filesystem::weakly_canonical(buf.data(), ec);
        if (!ec) return p;
    }
    return std::filesystem::weakly_canonical(std::filesystem::absolute(argv0 ? argv0 : "", ec), ec);
}

}  // namespace murmel::cli
