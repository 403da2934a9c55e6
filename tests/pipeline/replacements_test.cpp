// Spoken replacements: word edges, case, longest first, punctuation around white-space
// replacements, the capital after a line break, Cyrillic and Latin.

#include "murmel/pipeline/replacements.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace murmel {
namespace {

// Phrases shared by every table case: a longer and a shorter phrase with the same first word,
// whitespace, empty and plain replacements, Latin and Cyrillic, a hyphen, a trailing symbol and
// the letter ё.
const std::vector<Replacement> PHRASES = {
    {"новая строка", "\n"},
    {"новая", "НОВАЯ"},  // shorter phrase with the same first word: the longer one wins
    {"абзац", "\n\n"},
    {"табуляция", "\t"},
    {"new line", "\n"},
    {"типа", ""},
    {"смайлик", "🙂"},
    {"си плюс плюс", "C++"},
    {"e-mail", "email"},
    {"ёлка", "Ёлка"},
    {"Docker compose", "docker-compose"},
};

struct Case {
    const char* name;
    std::string in;
    std::string out;
    // PrintTo makes gtest show the case's name instead of dumping its strings when a case fails.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ApplyReplacements : public ::testing::TestWithParam<Case> {};

TEST_P(ApplyReplacements, GivesTheWrittenText) {
    // Static, so the phrases are compiled once and shared by every parameter.
    static const Replacements compiled(PHRASES);
    EXPECT_EQ(compiled.apply(GetParam().in), GetParam().out);
}

// By these expectations a whitespace replacement absorbs the comma or period around it and
// capitalises the next word unless the text is lower case; a plain replacement leaves punctuation
// alone; an empty one drops the word with its commas but keeps a final period.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyReplacements,
    ::testing::Values(
        Case{"line_break_takes_its_punctuation", "Первая строка, новая строка. Вторая строка.",
             "Первая строка\nВторая строка."},
        Case{"sentence_end_before_stays", "Привет. Новая строка. Как дела?", "Привет.\nКак дела?"},
        Case{"capital_after_line_break", "Первая строка, новая строка, вторая строка.", "Первая строка\nВторая строка."},
        Case{"no_capital_in_lower_case_text", "первая строка, новая строка, вторая строка",
             "первая строка\nвторая строка"},
        Case{"two_in_a_row", "Первая. Новая строка новая строка вторая.", "Первая.\n\nВторая."},
        Case{"paragraph", "Раз, абзац, два.", "Раз\n\nДва."},
        Case{"at_both_ends", "Новая строка. Текст, новая строка.", "\nТекст\n"},
        Case{"tab_and_dash", "Имя — табуляция — фамилия", "Имя\tфамилия"},
        Case{"case_insensitive_cyrillic", "Текст, НОВАЯ СТРОКА. Дальше.", "Текст\nДальше."},
        Case{"case_insensitive_latin", "Hello, New Line, world.", "Hello\nWorld."},
        Case{"any_white_space_between_words", "Раз, новая\u00A0 строка, два.", "Раз\nДва."},
        Case{"longest_first", "Это новая идея.", "Это НОВАЯ идея."},
        Case{"whole_words_only", "Новаястрока, обновая и новая строкам.", "Новаястрока, обновая и НОВАЯ строкам."},
        Case{"word_inside_a_phrase_is_no_match", "Новая строчка.", "НОВАЯ строчка."},
        Case{"plain_replacement_keeps_its_punctuation", "Привет, смайлик.", "Привет, 🙂."},
        Case{"phrase_ending_in_a_mark", "Пишу на си плюс плюс.", "Пишу на C++."},
        Case{"phrase_with_a_hyphen", "Мой E-mail тут.", "Мой email тут."},
        Case{"yo_folds", "ЁЛКА стоит.", "Ёлка стоит."},
        Case{"latin_two_words", "Run docker Compose now.", "Run docker-compose now."},
        Case{"empty_text_drops_the_word", "Ну, типа, да.", "Ну да."},
        Case{"empty_text_at_the_end_keeps_the_period", "Это тест типа.", "Это тест."},
        Case{"nothing_to_replace", "Обычный текст без фраз.", "Обычный текст без фраз."},
        Case{"empty_input", "", ""}));

TEST(Replacements, NoPhrasesLeaveTheTextAlone) {
    // A default-built set is empty and apply returns its input unchanged.
    const Replacements none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.apply("Новая строка."), "Новая строка.");
}

TEST(Replacements, TheFirstOfTwoEqualPhrasesWinsAndBadPhrasesAreLeftOut) {
    // The first two phrases differ only in case and spacing, so they count as one and the first,
    // A, wins; the empty phrase and the one starting with ! are rejected, leaving size 1.
    const Replacements compiled({{"Новая  строка", "A"}, {"новая строка", "B"}, {"", "C"}, {"!x", "D"}});
    EXPECT_EQ(compiled.size(), 1u);
    EXPECT_EQ(compiled.apply("раз новая строка два"), "раз A два");
}

TEST(Replacements, EscapesAndPhraseProblems) {
    // Backslash-n and backslash-t become control characters, a doubled backslash becomes one so
    // the following n stays literal, and an unknown escape such as backslash-x is kept as written.
    EXPECT_EQ(unescape_replacement("a\\nb\\tc\\\\n\\x"), "a\nb\tc\\n\\x");
    // phrase_problem returns an empty string for an acceptable phrase, digits included, and a
    // message for a blank or quoted one.
    EXPECT_EQ(phrase_problem("новая строка"), "");
    EXPECT_EQ(phrase_problem("42"), "");
    EXPECT_NE(phrase_problem("  "), "");
    EXPECT_NE(phrase_problem("«цитата»"), "");
}

}  // namespace
}  // namespace murmel
