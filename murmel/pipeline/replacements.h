#pragma once
// Spoken replacements: phrases said aloud and what is written for them ("новая строка" → a line
// break), the `replace:` section of dictionary.yaml. They apply to the final text, after cleaning
// and correction, so the chat model never sees or undoes them.
//
// Matching: whole words, without regard to case (simple Unicode case folding), leftmost first and,
// at one place, the longest phrase first; a white-space run in a phrase matches any white-space
// run of the text. A replacement that is only white space takes the pause punctuation and spaces
// before the phrase and every punctuation and space after it with it; the word after a line
// break starts with a capital letter when the text's sentences do.
//
// Compiled once per dictionary snapshot; immutable afterwards, so any thread may apply it, several
// at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

/// One entry of `replace:`: the spoken phrase and its written text.
struct Replacement {
    std::string phrase;
    std::string text;
    friend bool operator==(const Replacement&, const Replacement&) = default;
};

/// The written form of a replacement as the file gives it: "\n", "\t" and "\\" become a line
/// break, a tab and a backslash (so both `"\n"` and a plain `\n` mean a line break).
std::string unescape_replacement(std::string_view written);

/// The words of a text as speech compares them: case-folded, punctuation dropped, joined by
/// single spaces ("Новая строка!" → "новая строка"). Stops once the result is longer than `limit`
/// bytes (it then equals no phrase of at most `limit` bytes).
std::string spoken_words(std::string_view text, std::size_t limit = std::string::npos);

/// Why `phrase` cannot be a spoken phrase (empty, or not starting with a letter or digit), or an
/// empty text when it can.
std::string phrase_problem(std::string_view phrase);

class Replacements {
public:
    /// No phrases: apply returns its text unchanged.
    Replacements() = default;
    /// Compiles the entries; the first of two entries with the same phrase wins. Entries with a
    /// phrase_problem are left out.
    explicit Replacements(const std::vector<Replacement>& entries);

    bool empty() const { return phrases_.empty(); }
    std::size_t size() const { return phrases_.size(); }

    /// The text with every phrase replaced.
    std::string apply(std::string_view text) const;

private:
    struct Phrase {
        std::u32string folded;  ///< case-folded, white-space runs as one U' ', trimmed
        std::string spoken;     ///< `folded` in UTF-8
        std::string text;
        bool blank = false;       ///< the text is white space only (or empty)
        bool line_break = false;  ///< the text ends with a line break (before trailing blanks)
        bool word_end = false;    ///< the phrase ends with a letter or digit: needs a word edge
    };
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t first = 0;  ///< index into order_
        std::uint32_t count = 0;  ///< 0: empty slot
    };

    /// The phrase that matches at byte `at` (a word start whose folded first word hashes to
    /// `hash`), and the byte where the match ends; nullptr when none.
    const Phrase* _match(std::string_view text, std::size_t at, std::uint64_t hash, std::size_t& end) const;

    std::vector<Phrase> phrases_;
    std::vector<std::uint32_t> order_;   ///< phrase indexes grouped by first word, longest first
    std::vector<Slot> slots_;            ///< open addressing on the first word's hash
    std::vector<std::uint64_t> filter_;  ///< one bit per phrase's first letter and first-word length
};

}  // namespace murmel
