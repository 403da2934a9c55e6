/*
 * Tests onboard_key with every seam replaced by Script, which replays scripted dialog answers and
 * records the URLs opened, keys checked, keys added, prompts shown, alerts and exit codes. The
 * cases cover cancelling, trimming, a wrong prefix, rejected keys and a check that throws. They
 * assert the exact alert texts, the prompt layout, how often the key page opens and that the field
 * starts empty.
 */
#include "murmel/app/onboarding.h"
#include "murmel/texts/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>

using namespace murmel;

namespace {

// Scripted dialog answers (none = cancel) and a record of everything the onboarding did.
struct Script {
    // Consumed from the front, one per prompt; std::nullopt stands for the user pressing cancel.
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> accepted;  // keys the fake service accepts
    // When set, validate_key throws before it looks at accepted.
    bool check_throws = false;

    std::vector<std::string> urls, checked, added;
    std::vector<TextPrompt> prompts;
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<int> exits;

    // The returned seams capture this, so the Script must outlive them and stay where it is.
    OnboardingSeams seams() {
        OnboardingSeams s;
        s.open_url = [this](const std::string& url) { urls.push_back(url); };
        s.ask_text = [this](const TextPrompt& p) {
            prompts.push_back(p);
            auto a = answers.front();
            answers.pop_front();
            return a;
        };
        s.alert = [this](const std::string& t, const std::string& x) { alerts.emplace_back(t, x); };
        s.validate_key = [this](const std::string& key) {
            checked.push_back(key);
            if (check_throws) throw std::runtime_error("no CA bundle");
            return std::find(accepted.begin(), accepted.end(), key) != accepted.end();
        };
        s.add_key = [this](const std::string& key) { added.push_back(key); };
        s.exit_program = [this](int status) { exits.push_back(status); };
        return s;
    }
};

// The body of every failure alert.
const std::string BAD_TEXT =
    "Ключ должен начинаться с gsk_ и быть активным. Скопируй его целиком со страницы Groq и вставь ещё раз.";

TEST(Onboarding, CancelFirstEndsWithStatusZeroAndStoresNothing) {
    Script s{{std::nullopt}};
    // Cancelling returns false, records exit status 0 and stores nothing, but the key page has
    // still been opened before the prompt.
    EXPECT_FALSE(onboard_key(s.seams(), "https://console.groq.com/keys", "gsk_"));
    EXPECT_EQ(s.exits, std::vector<int>{0});
    EXPECT_TRUE(s.added.empty());
    EXPECT_TRUE(s.checked.empty());
    EXPECT_TRUE(s.alerts.empty());
    EXPECT_EQ(s.urls, std::vector<std::string>{"https://console.groq.com/keys"});
}

TEST(Onboarding, TrimmedKeyIsCheckedStoredAndConfirmed) {
    // The key is trimmed before both the check and the store, so "  gsk_good \n" arrives as
    // gsk_good.
    Script s{{"  gsk_good \n"}, {"gsk_good"}};
    EXPECT_TRUE(onboard_key(s.seams(), "https://console.groq.com/keys", "gsk_"));
    EXPECT_EQ(s.checked, std::vector<std::string>{"gsk_good"});
    EXPECT_EQ(s.added, std::vector<std::string>{"gsk_good"});
    ASSERT_EQ(s.alerts.size(), 1u);
    EXPECT_EQ(s.alerts[0].first, "Voxlet: ключ работает!");
    EXPECT_EQ(s.alerts[0].second,
              texts::per_os("Готово. Диктовка: правые Alt+Shift — начать, ещё раз — распознать и вставить.",
                            "Готово. Диктовка: правые Option+Shift — начать, ещё раз — распознать и вставить."));
    EXPECT_TRUE(s.exits.empty());

    const TextPrompt& p = s.prompts.at(0);
    const char* lines[] = {"Voxlet бесплатно распознаёт речь через Groq — нужен твой ключ (тоже бесплатный).",
                           "",
                           "1. В браузере открылась страница Groq —",
                           "    войди кнопкой «Continue with Google»",
                           "    (из РФ может понадобиться VPN)",
                           "2. Create API Key → Copy",
                           texts::per_os("3. Вставь ключ сюда (Ctrl+V) и жми «Сохранить»",
                                         "3. Вставь ключ сюда (Cmd+V) и жми «Сохранить»")};
    // The prompt message is the lines joined with "\n", and the empty line produces a blank line
    // in the message.
    std::string message = lines[0];
    for (std::size_t i = 1; i < std::size(lines); ++i) message += "\n" + std::string(lines[i]);
    EXPECT_EQ(p.title, "Voxlet: первый запуск");
    EXPECT_EQ(p.message, message);
    EXPECT_EQ(p.default_text, "");
    EXPECT_EQ(p.ok_label, "Сохранить");
    EXPECT_EQ(p.cancel_label, "Выйти");
    EXPECT_EQ(p.field_width, 360);
    EXPECT_EQ(p.field_height, 24);
}

TEST(Onboarding, WrongPrefixRejectedKeyAndFailedCheckAllAskAgain) {
    // sk-live-123 fails the gsk_ prefix test, so it is never checked; gsk_revoked and gsk_other
    // are checked and rejected; gsk_good succeeds on the fourth prompt.
    Script s{{"sk-live-123", "gsk_revoked", "gsk_other", "gsk_good"}, {"gsk_good"}};
    EXPECT_TRUE(onboard_key(s.seams(), "https://console.groq.com/keys", "gsk_"));
    // No request for the wrong prefix; each rejected key gets the failure alert.
    EXPECT_EQ(s.checked, (std::vector<std::string>{"gsk_revoked", "gsk_other", "gsk_good"}));
    // Four alerts in total: three failure alerts, including one for the wrong prefix, and then the
    // success alert.
    ASSERT_EQ(s.alerts.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(s.alerts[i], (std::pair<std::string, std::string>{"Voxlet: ключ не подошёл", BAD_TEXT}));
    EXPECT_EQ(s.added, std::vector<std::string>{"gsk_good"});
    ASSERT_EQ(s.prompts.size(), 4u);
    for (const auto& p : s.prompts) EXPECT_EQ(p.default_text, "");  // the field starts empty every time
    EXPECT_EQ(s.urls.size(), 1u);  // the key page opens once
}

TEST(Onboarding, CheckFailingOutsideTheRequestCountsAsRejected) {
    // The check throws for gsk_x, which counts as a rejection; the second prompt is then
    // cancelled.
    Script s{{"gsk_x", std::nullopt}};
    s.check_throws = true;
    EXPECT_FALSE(onboard_key(s.seams(), "https://console.groq.com/keys", "gsk_"));
    ASSERT_EQ(s.alerts.size(), 1u);
    EXPECT_EQ(s.alerts[0].first, "Voxlet: ключ не подошёл");
    // Cancelling after a failed check still ends with exit status 0.
    EXPECT_EQ(s.exits, std::vector<int>{0});
    EXPECT_TRUE(s.added.empty());
}

}  // namespace
