#pragma once
// The paste settings of config.yaml: `paste_keys` (window class -> chord) and `paste_check_ms`.

#include "murmel/paster/paster.h"
#include "murmel/pipeline/config.h"

namespace murmel {

/// The longest check time taken from the settings: the paste lock is held meanwhile.
inline constexpr std::int64_t MAX_PASTE_CHECK_MS = 10'000;

/// PasteOptions from the settings (keep_in_clipboard as its default). An entry of `paste_keys`
/// that is no chord is skipped with one line on standard error; a negative check time counts as
/// 0, a longer one than MAX_PASTE_CHECK_MS as that.
PasteOptions paste_options(const Config& config);

}  // namespace murmel
