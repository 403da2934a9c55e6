// What the program takes from the service's answers and shows of them: secrets masked in every
// failure text, answer bodies and recognised text within their limits, control characters gone,
// and the service address checked before any key is sent.

#include "murmel/pipeline/answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murmel/pipeline/scrub.h"
#include "murmel/pipeline/service.h"
#include "murmel/pipeline/text.h"

namespace murmel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string KEY = "gsk_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij";

TEST(Scrub, SecretsKeepOnlyTheirEndsAndShortOnesNothing) {
    EXPECT_EQ(masked_secret(KEY), "gsk_…ghij");
    EXPECT_EQ(masked_secret("ключ-из-шестнадцати"), "ключ…цати");  // code points, not bytes
    EXPECT_EQ(masked_secret("hunter2"), "…");                      // its ends would be most of it
    EXPECT_EQ(scrub("a " + KEY + " b " + KEY, {KEY, ""}), "a gsk_…ghij b gsk_…ghij");
    // A secret inside a longer one: the longer is masked whole.
    EXPECT_EQ(scrub("u:" + KEY, {"ABCD", "u:" + KEY}), "u:gs…ghij");
}

TEST(Scrub, ProxyCredentialsAreSecrets) {
    EXPECT_THAT(proxy_secrets("http://proxy:3128"), ::testing::IsEmpty());
    EXPECT_THAT(proxy_secrets("socks5h://bob:p%40ss@host:1080"),
                ::testing::ElementsAre("bob:p%40ss", "p%40ss", "p@ss"));
}

TEST(StatusFailure, EchoedKeyIsMaskedBeforeTheBodyIsCut) {
    // The key straddles the 200th code point: a cut first would leave its head.
    const std::string body = std::string(180, 'x') + KEY + " and more";
    const std::string text = status_failure(401, body, {KEY});
    EXPECT_THAT(text, Not(HasSubstr("gsk_ABCD")));
    EXPECT_EQ(text, "HTTP 401: " + std::string(180, 'x') + "gsk_…ghij and more");
    EXPECT_EQ(text::length(status_failure(500, std::string(5000, 'y'), {})), 200u + 10u);
}

TEST(StatusFailure, ControlCharactersCannotHideOrSplitAKey) {
    std::string split = KEY;
    split.insert(10, "\x01\x1b");
    const std::string text = status_failure(403, "{\"key\": \"" + split + "\"}\r\n\x7f", {KEY});
    EXPECT_EQ(text, "HTTP 403: {\"key\": \"gsk_…ghij\"}\n");
}

TEST(StatusFailure, RegisteredSecretsAreMaskedToo) {
    register_secret("proxyuser:longproxypassword");
    EXPECT_EQ(status_failure(502, "via proxyuser:longproxypassword@host", {}),
              "HTTP 502: via prox…word@host");
}

TEST(AnswerJson, BodiesOverOneMebibyteAreRefused) {
    EXPECT_EQ(answer_json(R"({"text": "a"})")["text"], "a");
    std::string big = R"({"text": ")" + std::string(MAX_ANSWER_BYTES, 'a') + R"("})";
    try {
        (void)answer_json(big);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), answer_too_large());
    }
    EXPECT_THROW((void)answer_json("<html>"), std::runtime_error);
    // A number beyond double's range is a bad answer too, not an unexpected exception.
    EXPECT_THROW((void)answer_json(R"({"text": 99999999e6269})"), std::runtime_error);
}

TEST(RecognisedText, ControlsRemovedTabsAndLineFeedsKept) {
    EXPECT_EQ(text::recognised("a\tb\nc\rd\x01\x1f\x7f"
                               "e\u0085ф"),
              "a\tb\ncde\u0085ф");
    EXPECT_EQ(text::recognised(std::string("x\0y", 3)), "xy");
}

TEST(RecognisedText, CappedAtOneHundredThousandCodePoints) {
    std::string many;
    for (int i = 0; i < 60'000; ++i) many += "жы";
    const std::string capped = text::recognised(many);
    EXPECT_EQ(text::length(capped), text::MAX_RECOGNISED_CODE_POINTS);
    EXPECT_EQ(capped, many.substr(0, 200'000));  // two bytes each
    const std::string answer = transcript_from_answer({{"text", many + "\x07"}});
    EXPECT_EQ(text::length(answer), text::MAX_RECOGNISED_CODE_POINTS);
    EXPECT_EQ(transcript_from_answer({{"text", " при\x08вет\x1b[31m "}}), "привет[31m");
    EXPECT_THROW(transcript_from_answer({{"text", 5}}), std::runtime_error);
}

TEST(ApiBase, HttpOnlyForThisMachine) {
    const char* ok[] = {"https://api.groq.com/openai/v1",
                        "HTTPS://example.com",
                        "http://localhost:8080/v1",
                        "http://LOCALHOST",
                        "http://127.0.0.1:1/v1",
                        "http://127.200.3.4/",
                        "http://[::1]:9/v1",
                        "http://user:pw@127.0.0.1/"};
    for (const char* url : ok) EXPECT_TRUE(api_base_allowed(url)) << url;
    const char* clear_text[] = {"http://api.groq.com/openai/v1", "http://128.0.0.1/",
                                "http://localhost.evil.com/",    "http://[::2]/",
                                "http://127.0.0.1@evil.com/",    "http://10.0.0.1:8000"};
    for (const char* url : clear_text) EXPECT_FALSE(api_base_allowed(url)) << url;
    for (const char* url : {"ftp://example.com", "file:///etc/passwd", "api.groq.com/openai/v1", "https://", ""})
        EXPECT_FALSE(api_base_allowed(url)) << url;
}

}  // namespace
}  // namespace murmel
