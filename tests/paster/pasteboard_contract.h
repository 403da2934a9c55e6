#pragma once
// The clipboard contract every Pasteboard backend keeps, as one typed suite: an offer carries the
// marks and every text type; listing the types or reading a mark is no read of the text; a new
// offer starts a new wait; another client's contents (any type) come back after an offer, without
// the marks; text of another client reads as text.
//
// A backend instantiates it with a traits type that has:
//   struct Session;                        the private display server, started for the suite
//   static Pasteboard& board();
//   static std::string read(const std::string& type, Selection selection = Selection::Clipboard);
//   static std::string types();           every offered type, one a line
//   static void own(const fs::path& file, const std::string& type);  another client takes over
//   static const char* text_type;         the plain-text type other clients ask for
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "murmel/paster/paster.h"
#include "murmel/paster/selection_data.h"
#include "support/temp_dir.h"

namespace voxlet_test {

template <class Backend>
class PasteboardContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = std::make_unique<typename Backend::Session>(); }
    static void TearDownTestSuite() { session.reset(); }
    static inline std::unique_ptr<typename Backend::Session> session;
    murmel::testing::TempDir dir;
};

TYPED_TEST_SUITE_P(PasteboardContract);

TYPED_TEST_P(PasteboardContract, MarkedOfferListsTheMarksAndCountsOnlyAReadOfTheText) {
    using namespace std::chrono_literals;
    using murmel::Selection;
    murmel::Pasteboard& board = TypeParam::board();
    const std::string text = "Привет, буфер: äöü";
    board.offer_text(text, true, {Selection::Clipboard, Selection::Primary});

    const std::string types = TypeParam::types();
    for (const char* type : {murmel::TRANSIENT, murmel::CONCEALED, "text/plain;charset=utf-8", "UTF8_STRING", "STRING"})
        EXPECT_NE(types.find(std::string(type) + "\n"), std::string::npos) << type << " missing in\n" << types;
    // Listing the types and reading a mark is no read of the text.
    EXPECT_EQ(TypeParam::read(murmel::TRANSIENT), "");
    EXPECT_FALSE(board.wait_for_read(200ms));

    EXPECT_EQ(TypeParam::read(TypeParam::text_type, Selection::Primary), text);
    EXPECT_TRUE(board.wait_for_read(2s));
    EXPECT_EQ(TypeParam::read("STRING"), murmel::latin1_from_utf8(text));

    // A new offer starts a new wait, and an unmarked one carries no marks.
    board.offer_text("second", false, {Selection::Clipboard});
    EXPECT_FALSE(board.wait_for_read(100ms));
    EXPECT_EQ(TypeParam::read(TypeParam::text_type), "second");
    EXPECT_TRUE(board.wait_for_read(2s));
    EXPECT_EQ(TypeParam::types().find(murmel::TRANSIENT), std::string::npos);
}

TYPED_TEST_P(PasteboardContract, ContentsOfAnotherClientComeBackAfterAnOffer) {
    using murmel::Selection;
    murmel::Pasteboard& board = TypeParam::board();
    std::string image(300000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 % 251);
    murmel::testing::write_file(this->dir / "image.png", image);
    TypeParam::own(this->dir / "image.png", "image/png");

    const murmel::ClipContents previous = board.read_contents(Selection::Clipboard);
    ASSERT_EQ(previous.size(), 1u);
    bool image_kept = false;
    for (const auto& [type, bytes] : previous.front()) image_kept |= type == "image/png" && bytes == image;
    EXPECT_TRUE(image_kept);

    board.offer_text("transient", true, {Selection::Clipboard});
    EXPECT_EQ(TypeParam::read(TypeParam::text_type), "transient");
    board.write_contents(Selection::Clipboard, previous);
    EXPECT_EQ(TypeParam::read("image/png"), image);
    EXPECT_EQ(TypeParam::types().find(murmel::TRANSIENT), std::string::npos);

    // Text of another client reads as text, and what this process holds reads back too.
    murmel::testing::write_file(this->dir / "note.txt", "заметка");
    TypeParam::own(this->dir / "note.txt", TypeParam::text_type);
    EXPECT_EQ(board.read_text(), "заметка");
    board.write_text("own");
    EXPECT_EQ(board.read_text(), "own");
    EXPECT_EQ(TypeParam::read(TypeParam::text_type), "own");
}

REGISTER_TYPED_TEST_SUITE_P(PasteboardContract, MarkedOfferListsTheMarksAndCountsOnlyAReadOfTheText,
                            ContentsOfAnotherClientComeBackAfterAnOffer);

}  // namespace voxlet_test
