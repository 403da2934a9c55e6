#pragma once
// The paste settings of config.yaml: `paste_keys` (window class -> chord) and `paste_check_ms`.

#include "murmel/paster/paster.h"
#include "murmel/pipeline/config.h"

namespace murmel {

/// PasteOptions from the settings (keep_in_clipboard as its default; the settings table holds
/// the check time to its range). An entry of `paste_keys` that is no chord is skipped with one
/// line on standard error.
PasteOptions paste_options(const Config& config);

}  // namespace murmel
