#pragma once
// Where the running executable lives, which decides the mode and the data folder.

#include <filesystem>

namespace murmel::cli {

/// The absolute path of the running executable (symbolic links resolved); argv0 made absolute
/// when the system cannot tell.
std::filesystem::path self_executable(const char* argv0);

}  // namespace murmel::cli
