// What the X11 owner serves and keeps, without a display.
#include "murmel/paster/selection_data.h"

#include <gtest/gtest.h>

using namespace murmel;

// A text offer lists its four targets in this order. TEXT is served as UTF8_STRING, and STRING as
// Latin-1 with one '?' per character outside it, so the six Cyrillic letters become six '?' while
// é becomes \xE9.
TEST(SelectionData, TextOfferServesEncodingsAndMarks) {
    const SelectionData plain = SelectionData::text("Привет, café", false);
    EXPECT_EQ(plain.targets(),
              (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}));
    EXPECT_EQ(plain.convert("UTF8_STRING")->bytes, "Привет, café");
    EXPECT_EQ(plain.convert("text/plain;charset=utf-8")->type, "text/plain;charset=utf-8");
    EXPECT_EQ(plain.convert("STRING")->bytes, "??????, caf\xE9");
    const auto text = plain.convert("TEXT");
    EXPECT_EQ(text->type, "UTF8_STRING");
    EXPECT_EQ(text->bytes, "Привет, café");
    EXPECT_FALSE(plain.convert("image/png"));
    EXPECT_FALSE(plain.convert(TRANSIENT));

    // Only an offer made with the flag set serves the mark targets: empty bytes for TRANSIENT and
    // CONCEALED, and "secret" for PASSWORD_HINT_TARGET.
    const SelectionData marked = SelectionData::text("x", true);
    EXPECT_EQ(marked.convert(TRANSIENT)->bytes, "");
    EXPECT_EQ(marked.convert(CONCEALED)->bytes, "");
    EXPECT_EQ(marked.convert(PASSWORD_HINT_TARGET)->bytes, "secret");
}

// Only the four text targets count as a read. Questions about TARGETS, the marks or other types do
// not.
TEST(SelectionData, OnlyTextReadsOfAnOfferAreTheReceipt) {
    const SelectionData offer = SelectionData::text("x", true);
    for (const char* target : {"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"})
        EXPECT_TRUE(offer.is_text_read(target)) << target;
    for (const char* target : {"TARGETS", CONCEALED, PASSWORD_HINT_TARGET, "image/png"})
        EXPECT_FALSE(offer.is_text_read(target)) << target;
    // Restored contents are never a receipt, even their text.
    EXPECT_FALSE(SelectionData::contents({{"UTF8_STRING", "old"}}).is_text_read("UTF8_STRING"));
}

TEST(SelectionData, RestoredContentsServeTheirOwnTypes) {
    const SelectionData restored = SelectionData::contents({{"TARGETS", "junk"},
                                                            {"image/png", std::string("\x89PNG\0\1", 6)},
                                                            {"STRING", "abc\xE9"},
                                                            {"image/png", "dup"}});
    // contents() drops TARGETS and keeps the first of duplicate types, in their given order. So
    // image/png serves its first bytes and not "dup".
    EXPECT_EQ(restored.targets(), (std::vector<std::string>{"image/png", "STRING"}));
    EXPECT_EQ(restored.convert("image/png")->bytes, std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(restored.convert("image/png")->type, "image/png");
    // plain_text decodes STRING from Latin-1 and is empty when no text type was kept.
    EXPECT_EQ(restored.plain_text(), "abcé");
    EXPECT_FALSE(SelectionData::contents({{"image/png", "P"}}).plain_text());
}

TEST(SelectionData, TargetsKeptForARestoreTextFirstWithoutMetaTargets) {
    // TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS, TEXT, COMPOUND_TEXT and the repeated UTF8_STRING
    // are dropped. UTF8_STRING and STRING go first, and the rest keep their order, image/png
    // before text/html.
    EXPECT_EQ(targets_to_keep({"TARGETS", "MULTIPLE", "image/png", "TIMESTAMP", "UTF8_STRING", "SAVE_TARGETS",
                               "TEXT", "COMPOUND_TEXT", "text/html", "STRING", "UTF8_STRING"}),
              (std::vector<std::string>{"UTF8_STRING", "STRING", "image/png", "text/html"}));
}

TEST(SelectionData, Latin1Conversions) {
    struct Case {
        std::string utf8, latin1;
    };
    const Case cases[] = {
        {"abc", "abc"},  {"é\xC2\xA0ÿ", "\xE9\xA0\xFF"}, {"€", "?"},  // outside Latin-1
        {"😀x", "?x"},                                                 // four bytes, one character
        {"\xC3", "?"},                                                // cut short
        {"\x80z", "?z"},                                              // a stray continuation byte
        {"\xC3(", "?("},                                              // a lead byte without its continuation
    };
    // Each malformed or out-of-range sequence yields exactly one '?', and the next byte is still
    // read on its own, so "\xC3(" gives "?(".
    for (const auto& c : cases) EXPECT_EQ(latin1_from_utf8(c.utf8), c.latin1) << c.utf8;
    // Each Latin-1 byte becomes the UTF-8 encoding of the code point with that value.
    EXPECT_EQ(utf8_from_latin1("caf\xE9 \xFF"), "café ÿ");
}

TEST(SelectionData, BudgetRefusesWhatWouldExceedTheCap) {
    // take(n) succeeds only while the total stays within the cap: 6 of 10 fits, 5 more would make
    // 11 and is refused without being counted, and 4 makes exactly 10, leaving 0.
    ContentsBudget budget(10);
    EXPECT_TRUE(budget.take(6));
    EXPECT_FALSE(budget.take(5));
    EXPECT_TRUE(budget.take(4));
    EXPECT_EQ(budget.left(), 0u);
}
