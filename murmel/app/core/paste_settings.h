#pragma once
// The paste settings of config.yaml: `paste_keys` (window class -> chord) and `paste_check_ms`.

#include "murmel/paster/paster.h"
#include "murmel/pipeline/config.h"
#include "murmel/pipeline/profiles.h"

namespace murmel {

/// PasteOptions from the settings (keep_in_clipboard as its default; the settings table holds
/// the check time to its range), with `chord` (a profile's paste_keys) for every window when it
/// is given. An entry of `paste_keys`, or a `chord`, that is no chord is skipped with one line on
/// standard error.
PasteOptions paste_options(const Config& config, const std::optional<std::string>& chord = std::nullopt);

/// The names a focused window goes by, for the profiles: its instance and class name.
AppNames app_names(const std::optional<WindowClass>& window);

}  // namespace murmel
