/*
 * Tells of a fallback once per wanted input, and forgets it when the chosen input records again.
 */
#include "murmel/app/core/microphone_notice.h"

#include "murmel/texts/texts.h"

namespace murmel {

std::optional<std::string> AbsentMicrophoneNotice::started(const std::string& wanted, InputUsed used) {
    if (used == InputUsed::chosen) {
        told_.reset();
        return std::nullopt;
    }
    // The same input as last told: quiet.
    if (told_ == wanted) return std::nullopt;
    told_ = wanted;
    return texts::microphone_absent(wanted);
}

}  // namespace murmel
