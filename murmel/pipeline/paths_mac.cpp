#include "murmel/pipeline/paths.h"

namespace murmel {

Os this_os() { return Os::mac; }

}  // namespace murmel
