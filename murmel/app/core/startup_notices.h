#pragma once
// What the user is told once as the program starts: the recordings a crash, a kill or a power
// cut left in pending/ (moved to failed/ now, where the retry queue finds them), and key files
// that others may read.

#include <string>
#include <vector>

#include "murmel/pipeline/paths.h"

namespace murmel {

/// Moves what pending/ holds to failed/ and returns the notices to show, in order (none when all
/// is well). Recordings that cannot be moved are logged.
std::vector<std::string> startup_notices(const Paths& where);

}  // namespace murmel
