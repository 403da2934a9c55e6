#include "murmel/recorder/device_scan.h"

namespace murmel {

// Core Audio lists its devices without loading anything per device.
int run_narrowed_device_scan(const std::function<int()>& scan) { return scan(); }

}  // namespace murmel
