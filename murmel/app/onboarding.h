#pragma once
// First-launch key onboarding: opens the service's key page once, then asks for a key until one
// has the service's prefix and the service accepts it, or the user gives up.
//
// Threads: main thread, during the application object's construction (before the indicator,
// the menu, the timers and the hotkey listener exist). The key check blocks the loop, as the
// dialog has nothing else to do meanwhile.

#include <functional>
#include <optional>
#include <string>

#include "murmel/app/dialogs.h"
#include "murmel/texts/texts.h"

namespace murmel {

struct OnboardingSeams {
    std::function<void(const std::string& url)> open_url;
    AskText ask_text;
    ShowAlert alert;
    /// The live key check (through the configured proxy); false on every failure.
    std::function<bool(const std::string& key)> validate_key;
    /// Stores the accepted key (the pipeline's add_key).
    std::function<void(const std::string& key)> add_key;
    /// Ends the program; returns only in tests.
    std::function<void(int status)> exit_program;
    /// How dictation starts in this session, said once the key works.
    std::string ready_text = texts::KEY_OK_TEXT;
};

/// Runs the onboarding loop. True once a working key was added; false after the user cancelled
/// (exit_program(0) has then been called).
bool onboard_key(const OnboardingSeams& seams, const std::string& keys_page_url,
                 const std::string& key_prefix);

}  // namespace murmel
