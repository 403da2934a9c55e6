#include "murmel/app/onboarding.h"

#include <exception>

#include "murmel/texts/texts.h"
#include "murmel/base/log.h"
#include "murmel/pipeline/scrub.h"
#include "murmel/pipeline/text.h"

namespace murmel {

namespace {

// A failure of the check other than the request's own counts as a rejected key.
bool _key_works(const OnboardingSeams& seams, const std::string& key) {
    try {
        return seams.validate_key(key);
    } catch (const std::exception& e) {
        log::warn("key check failed: %s", e.what());
        return false;
    }
}

}  // namespace

bool onboard_key(const OnboardingSeams& seams, const std::string& keys_page_url,
                 const std::string& key_prefix) {
    seams.open_url(keys_page_url);
    const TextPrompt prompt{texts::ONBOARD_TITLE, texts::ONBOARD_MESSAGE, "", texts::ONBOARD_OK, texts::ONBOARD_CANCEL,
                            360, 24};
    while (true) {
        const std::optional<std::string> entered = seams.ask_text(prompt);
        if (!entered) {
            seams.exit_program(0);
            return false;
        }
        const std::string key = text::trim(*entered);
        // The prefix check comes first: an obviously wrong paste sends no request.
        if (key.starts_with(key_prefix) && _key_works(seams, key)) {
            seams.add_key(key);
            seams.alert(texts::KEY_OK_TITLE, seams.ready_text);
            return true;
        }
        seams.alert(texts::KEY_BAD_TITLE, texts::key_bad_text(key_prefix));
    }
}

}  // namespace murmel
