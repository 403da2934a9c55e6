// The absent microphone is told once, and again only after it recorded or another was chosen.

#include "murmel/app/core/microphone_notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "murmel/texts/texts.h"

namespace murmel {
namespace {

TEST(AbsentMicrophoneNotice, ToldOncePerAbsence) {
    struct Step {
        std::string wanted;
        InputUsed used;
        bool told;
    };
    const auto absent = InputUsed::default_instead;
    const auto chosen = InputUsed::chosen;
    const Step steps[] = {
        {"", chosen, false},        {"Headset", absent, true},
        {"Headset", absent, false},                              // the same absence: quiet
        {"Webcam", absent, true},                                // another one chosen
        {"Headset", absent, true},  {"Headset", chosen, false},  // plugged in again
        {"Headset", absent, true},                               // and gone again
    };
    AbsentMicrophoneNotice notice;
    int at = 0;
    for (const auto& step : steps) {
        const auto told = notice.started(step.wanted, step.used);
        EXPECT_EQ(told, step.told ? std::optional(texts::microphone_absent(step.wanted)) : std::nullopt)
            << "step " << at++;
    }
    EXPECT_EQ(texts::microphone_absent("USB Headset"),
              "Микрофон «USB Headset» не найден — пишу с микрофона по умолчанию");
}

}  // namespace
}  // namespace murmel
