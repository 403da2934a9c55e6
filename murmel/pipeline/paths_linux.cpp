/*
 * Answers this_os for Linux-like builds, selecting the XDG data folder layout.
 */
#include "murmel/pipeline/paths.h"

namespace murmel {

Os this_os() { return Os::linux_like; }

}  // namespace murmel
