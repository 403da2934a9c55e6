/*
 * Checks the Unicode text helpers: length and prefix count code points rather than bytes, trim and
 * is_space follow White_Space plus the information separators, to_lower does full case mapping
 * that can lengthen a string, and Regex matches case-insensitively unless its second argument is
 * false.
 */
#include "murmel/pipeline/text.h"

#include <gtest/gtest.h>

namespace murmel::text {
namespace {

TEST(Text, LengthAndPrefixCountCodePoints) {
    EXPECT_EQ(length(""), 0U);
    EXPECT_EQ(length("Ёжик"), 4U);
    // The emoji is one code point in four UTF-8 bytes, so 1 + space + 6 letters = 8.
    EXPECT_EQ(length("🎙 Voxlet"), 8U);
    EXPECT_EQ(prefix("Привет", 3), "При");
    EXPECT_EQ(prefix("🎙🔴⏳", 2), "🎙🔴");
    EXPECT_EQ(prefix("ab", 10), "ab");
}

TEST(Text, TrimUsesWhiteSpaceAndSeparators) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\u00A0x\u00A0", "x"},          // no-break space
        {"\u3000слово\u3000", "слово"},  // ideographic space
        {"\x1C\x1Fx\x1D\x1E", "x"},      // information separators
        {"\u200Bx", "\u200Bx"},          // zero width space is not White_Space
        {"\t\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
    EXPECT_TRUE(is_space(0x85));
    EXPECT_FALSE(is_space(U'а'));
}

TEST(Text, FullLowerCase) {
    EXPECT_EQ(to_lower("İ"), "i\u0307");
    EXPECT_EQ(to_lower("ẞ"), "ß");
    EXPECT_EQ(to_lower("ЁЛКА"), "ёлка");
    EXPECT_EQ(to_lower("Привет."), "привет.");
}

TEST(Text, CaseInsensitiveUnicodeRegex) {
    const Regex r("субтитры.{0,5}");
    EXPECT_TRUE(r.full_match("СУБТИТРЫ 123"));
    EXPECT_FALSE(r.full_match("СУБТИТРЫ 123456"));
    EXPECT_TRUE(r.search("это Субтитры"));
    EXPECT_TRUE(Regex("ё").full_match("Ё"));
    EXPECT_FALSE(Regex("ё", false).full_match("Ё"));
    // An unbalanced pattern is reported as invalid_argument when the Regex is built, not when it
    // is used.
    EXPECT_THROW(Regex("("), std::invalid_argument);
}

}  // namespace
}  // namespace murmel::text
