// Transcript cleaning: sentence splitting, collapsing repeats, junk sentences at both ends.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "murmel/pipeline/cleaning.h"

namespace murmel {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct Case {
    const char* name;
    std::string in;
    std::string out;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class CleanTranscript : public ::testing::TestWithParam<Case> {};

TEST_P(CleanTranscript, Cleans) {
    EXPECT_EQ(clean_transcript(GetParam().in), GetParam().out) << GetParam().name;
}

// 40 and 41 further characters after "Субтитры" (and 80/81 after "Ваши комментарии"), none of
// them closing punctuation, so the tail cannot absorb the extra one.
const std::string S40 = " " + repeat("ж", 39);
const std::string S41 = " " + repeat("ж", 40);
const std::string C80 = " " + repeat("ж", 79);
const std::string C81 = " " + repeat("ж", 80);

INSTANTIATE_TEST_SUITE_P(
    Table, CleanTranscript,
    ::testing::Values(
        Case{"repeat collapses", "Привет. Привет. Как дела?", "Привет. Как дела?"},
        Case{"repeat ignores case, first spelling stays", "Привет. привет.", "Привет."},
        Case{"recurring after another stays", "Привет. Пока. Привет.", "Привет. Пока. Привет."},
        Case{"punctuation is part of the sentence", "Привет. Привет!", "Привет. Привет!"},
        Case{"Cyrillic capitals compare lower-cased", "ЁЖИК В ТУМАНЕ. ёжик в тумане.",
             "ЁЖИК В ТУМАНЕ."},
        Case{"junk at the end", "Хорошо. Спасибо за просмотр!", "Хорошо."},
        Case{"only junk becomes empty", "Продолжение следует...", ""},
        Case{"several junk sentences only", "Субтитры сделал DimaTorzok. Спасибо за просмотр!",
             ""},
        Case{"junk at both ends", "Спасибо за просмотр. Текст. Подписывайтесь на канал!",
             "Текст."},
        Case{"junk in the middle stays", "Текст. Спасибо за просмотр. Ещё текст.",
             "Текст. Спасибо за просмотр. Ещё текст."},
        Case{"phrase after other words stays", "Всё, спасибо за просмотр.",
             "Всё, спасибо за просмотр."},
        Case{"junk capitals", "Текст. СПАСИБО ЗА ПРОСМОТР!", "Текст."},
        Case{"ставьте лайки", "Текст. Ставьте лайки!!!", "Текст."},
        Case{"вопросы with comma", "Текст. Ваши вопросы, задавайте в комментариях.", "Текст."},
        Case{"подписывайтесь на мой канал", "Текст. Подписывайтесь на мой канал…", "Текст."},
        Case{"подписывайтесь мой канал is not a variant", "Текст. Подписывайтесь мой канал.",
             "Текст. Подписывайтесь мой канал."},
        Case{"субтитры 24 further", "Текст. Субтитры создавались сообществом.", "Текст."},
        Case{"субтитры 40 further", "Текст. Субтитры" + S40 + ".", "Текст."},
        Case{"субтитры 41 further", "Текст. Субтитры" + S41 + ".", "Текст. Субтитры" + S41 + "."},
        Case{"комментарии 80 further", "Текст. Ваши комментарии" + C80 + "!", "Текст."},
        Case{"комментарии 81 further", "Текст. Ваши комментарии" + C81 + "!",
             "Текст. Ваши комментарии" + C81 + "!"},
        Case{"long tail of punctuation and spaces", "Текст. До новых встреч  …!", "Текст."},
        Case{"the single character …", "…", "…"},
        Case{"empty", "", ""},
        Case{"white space only", " \n\t ", ""},
        Case{"spaces inside a sentence kept", "Раз  два   три. Четыре", "Раз  два   три. Четыре"},
        Case{"line break after punctuation", "Раз.\nДва!\r\n\tТри?  Четыре… Пять",
             "Раз. Два! Три? Четыре… Пять"},
        Case{"line break without punctuation kept", "Раз\nдва", "Раз\nдва"},
        Case{"separator U+001F counts as white space", "Раз.\x1f" "Два.", "Раз. Два."},
        Case{"no break before punctuation", "Раз .Два", "Раз .Два"},
        Case{"non-ASCII white space splits and trims", "\u3000Раз.\u00a0Два!\u2003\u0085Три.\u202f",
             "Раз. Два! Три."}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(Junk, TailMayHoldPunctuationInsideTheFreeText) {
    // The free text of "субтитры" may itself contain punctuation; the count stops where the
    // closing tail begins.
    EXPECT_TRUE(is_junk_sentence("Субтитры: А.Семкин! Корректор: А.Егорова…"));
    // A line feed is not allowed inside the free text.
    EXPECT_FALSE(is_junk_sentence("Субтитры\nсделал кто-то"));
    EXPECT_FALSE(is_junk_sentence(""));
}

TEST(GlossaryPrompt, JoinsTermsInOrder) {
    EXPECT_EQ(glossary_prompt({{"Vercel", {"версель"}}, {"Docker", {}}}),
              "Технический разговор. Термины: Vercel, Docker.");
    EXPECT_EQ(glossary_prompt({}), "Технический разговор. Термины: .");
}

}  // namespace
}  // namespace murmel
