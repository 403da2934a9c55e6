#pragma once
// The onboarding, the indicator and the full menu as MurmelApp's construction plugs them in:
// each unit bound to the application's pipeline, controller and shell.
//
// Threads: main thread, during and after the application object's construction.

#include <memory>

#include "murmel/app/app.h"

class QMenu;

namespace murmel {

/// Asks for a key until one works (the key page, the dialog, the live check through
/// the configured proxy, add_key); ends the process with status 0 when the user gives up.
void onboard_with_dialogs(MurmelApp& app);

/// The floating indicator on the first screen.
std::unique_ptr<Indicator> make_pill(MurmelApp& app);

/// The six entries with their commands (the shell adds the separator and quit item).
void build_full_menu(MurmelApp& app, QMenu& menu);

}  // namespace murmel
