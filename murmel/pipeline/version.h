#pragma once
// The program's version: the top-level project(VERSION) of the build, the only place it is set.

#include <string_view>

namespace murmel {

/// "MAJOR.MINOR.PATCH" as set by the build.
std::string_view voxlet_version();

}  // namespace murmel
