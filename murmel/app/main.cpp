#include <exception>

#include "murmel/app/app.h"
#include "murmel/app/app_parts.h"
#include "murmel/app/core/startup.h"
#include "murmel/base/log.h"

int main(int argc, char** argv) {
    const murmel::Startup startup = murmel::run_startup(argc, argv);
    if (startup.exit_status) return *startup.exit_status;
    // The tray application with the onboarding, the indicator and the full menu.
    // Ends the process. A construction that fails (unreadable settings) ends it with status 1
    // and the failure's description, not with an uncaught exception's abort.
    try {
        murmel::run_app(argc, argv, startup.paths,
                        {murmel::onboard_with_dialogs, murmel::make_pill, murmel::build_full_menu});
    } catch (const std::exception& e) {
        murmel::log::error("%s", e.what());
        return 1;
    }
}
