#pragma once
// Adding a word to dictionary.yaml from the menu: parsing the user's input, writing each string
// so that the YAML loader reads back exactly the same text, and placing the entry inside the
// `terms` section whatever shape the file has. A term that already stands in the file gets its
// entry rewritten with the old spellings followed by the new ones (no duplicate keys).
//
// Threads: plain functions; the add-word command calls them on the main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

/// A canonical term and its wrong spellings.
struct NewWord {
    std::string term;
    std::vector<std::string> spellings;
    friend bool operator==(const NewWord&, const NewWord&) = default;
};

/// "Term = spelling1, spelling2": split at the first "=", the term trimmed, the spellings split
/// at every ",", trimmed, empty ones dropped. None when there is no "=", the term is empty or
/// no spelling is left.
std::optional<NewWord> parse_word_input(std::string_view input);

/// The YAML text of a scalar that reads back as exactly `s`: plain where that is safe (also in
/// a flow list), otherwise double-quoted with escapes.
std::string yaml_scalar(std::string_view s);

/// The dictionary text with `word` inside `terms`: a new entry after the last entry of the
/// section (the section is created at the end when missing), or the term's existing entry
/// rewritten with the new spellings added. Other lines stay as they are; the text ends with a
/// line break. Throws std::runtime_error when the text is not a dictionary that can be edited
/// safely (unparsable, `terms` not a block mapping) or the result would not read back.
std::string add_word_to_text(std::string_view text, const NewWord& word);

/// Reads dictionary.yaml (a missing file counts as empty), adds the word and replaces the file
/// atomically. Throws std::runtime_error; the file is untouched then.
void add_word_to_file(const std::filesystem::path& path, const NewWord& word);

}  // namespace murmel
