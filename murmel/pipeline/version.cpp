/*
 * Returns VOXLET_VERSION, the version string the build defines.
 */
#include "murmel/pipeline/version.h"

namespace murmel {

std::string_view voxlet_version() { return VOXLET_VERSION; }

}  // namespace murmel
