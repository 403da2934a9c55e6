/*
 * Checks how a typed line such as "term = spelling, spelling" becomes a dictionary entry and how
 * that entry is written into the YAML text of the dictionary. parse_word_input splits the line;
 * add_word_to_text inserts or merges the entry while keeping every other byte of the file
 * (comments, other sections, indentation, line endings); add_word_to_file applies the same edit to
 * a file on disk. A yaml-cpp reader and the program's own load_dictionary then read the result
 * back and must see exactly the strings that were typed. Files whose terms section the editor
 * cannot rework in place are rejected with std::runtime_error.
 */
#include "murmel/pipeline/dictionary_edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>

#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/settings.h"

namespace fs = std::filesystem;
using namespace murmel;
using Terms = std::vector<std::pair<std::string, std::vector<std::string>>>;

namespace {

// Reads the terms back as a YAML loader sees them (every entry, duplicates included).
Terms read_terms(const std::string& text) {
    Terms out;
    const YAML::Node doc = YAML::Load(text);
    // A document that is not a mapping, a missing terms key or a terms value that is not a mapping
    // all give an empty list instead of throwing.
    const YAML::Node terms = doc.IsMap() ? doc["terms"] : YAML::Node();
    if (!terms || !terms.IsMap()) return out;
    for (auto it = terms.begin(); it != terms.end(); ++it) {
        // it-> hands out a temporary: copy the nodes before iterating over one.
        const YAML::Node key = it->first, values = it->second;
        std::vector<std::string> spellings;
        // Only a sequence yields spellings, so an entry written as "Vercel:" with nothing after it
        // reads back as a term with no spellings.
        if (values.IsSequence())
            for (const auto& s : values) spellings.push_back(s.as<std::string>());
        // Entries are kept in file order and duplicates are not merged, so a term written twice
        // would show up twice in the comparison.
        out.emplace_back(key.as<std::string>(), spellings);
    }
    return out;
}

TEST(ParseWordInput, SplitsAtFirstEqualsAndCommas) {
    struct Case {
        const char* input;
        std::optional<NewWord> expected;
    };
    const Case cases[] = {
        {"Vercel = версель, версел", NewWord{"Vercel", {"версель", "версел"}}},
        {"a = b = c", NewWord{"a", {"b = c"}}},
        {"Vercel =", std::nullopt},
        {"= версель", std::nullopt},
        {"Vercel версель", std::nullopt},
        {"Vercel = , ,версель,", NewWord{"Vercel", {"версель"}}},
        {"\u00A0Kubernetes\t=\u2003кубернетис \n", NewWord{"Kubernetes", {"кубернетис"}}},
    };
    // Only the first '=' splits, so "a = b = c" keeps "b = c" as one spelling. Empty pieces
    // between commas are dropped. A missing term, no spellings or no '=' gives nullopt. Trimming
    // also strips Unicode spaces such as no-break and em spaces.
    for (const auto& c : cases) EXPECT_EQ(parse_word_input(c.input), c.expected) << c.input;
}

// The leading comment must survive each edit, and Docker must stay ahead of the new entry.
const std::string BASE = "# my terms\nterms:\n  Docker: [докер]\n";

TEST(AddWord, AppendsThePlainEntryInsideTerms) {
    // A new entry is appended as the last line of the terms mapping, in flow style at the
    // indentation of its neighbours.
    EXPECT_EQ(add_word_to_text(BASE, {"Vercel", {"версель", "версел"}}),
              "# my terms\nterms:\n  Docker: [докер]\n  Vercel: [версель, версел]\n");
}

// Every input goes through the parser, is written, and must read back as the same strings.
TEST(AddWord, AwkwardTextsReadBackUnchanged) {
    // Each text holds something YAML could read as another type or as syntax: booleans, null,
    // numbers, dates, ': ', '#', brackets, quotes and indicator characters. The writer has to
    // quote or escape them so they come back as the same strings.
    const char* inputs[] = {
        "C#: x = си шарп",
        "yes = да, no, on, null, ~",
        "key: value = x",
        "\"quoted = q",
        "'single = 'q'",
        "1.5 = полтора, 0x1F, 1e3, 2024-01-01, .inf, +1",
        "[brackets] = {braces}, a, b]",
        "hash #tag = a #b, #c",
        "Tail: = x:, -dash, ? q, &anchor, *alias, !tag, |pipe, >gt, %pct, @at, `tick",
        "Back\\slash = tab\there, quote\"in",
        "Node.js = нод джиэс, ноуд",
    };
    for (const char* input : inputs) {
        const auto word = parse_word_input(input);
        ASSERT_TRUE(word) << input;
        const std::string edited = add_word_to_text(BASE, *word);
        // The typed entry is expected after the existing Docker entry, exactly as parse_word_input
        // split it.
        Terms expected{{"Docker", {"докер"}}, {word->term, word->spellings}};
        EXPECT_EQ(read_terms(edited), expected) << input << "\n" << edited;
    }
}

TEST(AddWord, FileShapes) {
    struct Case {
        const char* name;
        std::string before;
        std::vector<std::string> spellings;  // of the term "Vercel"
        std::string after;
    };
    const std::vector<std::string> one{"версель"};
    const std::vector<std::string> two{"версел", "версель"};
    // A repeated term is rewritten in flow style with its old spellings first and no duplicates.
    // For example, [версель] plus {версел, версель} gives [версель, версел]. Its block items are
    // dropped while its comment lines stay, and trailing spaces after the old value go. A null or
    // {} value is replaced by block entries, a kept comment included. Four-space indentation and
    // CR LF line ends are followed. A missing terms section is added at the end after a line break
    // is supplied.
    const Case cases[] = {
        {"no final line break", "terms:\n  Docker: [докер]", one,
         "terms:\n  Docker: [докер]\n  Vercel: [версель]\n"},
        {"empty file", "", one, "terms:\n  Vercel: [версель]\n"},
        {"replacements above terms", "replace:\n  новая строка: \"\\n\"\nterms:\n  Docker: [докер]\n", one,
         "replace:\n  новая строка: \"\\n\"\nterms:\n  Docker: [докер]\n  Vercel: [версель]\n"},
        {"no terms section", "# words\nlang: ru", one, "# words\nlang: ru\nterms:\n  Vercel: [версель]\n"},
        {"terms not last", "terms:\n  Docker: [докер]\n\n# other settings\nother: 1\n", one,
         "terms:\n  Docker: [докер]\n  Vercel: [версель]\n\n# other settings\nother: 1\n"},
        {"terms empty", "terms:  # none yet\nother: 1\n", one,
         "terms:  # none yet\n  Vercel: [версель]\nother: 1\n"},
        {"terms null", "terms: null # none\n", one, "terms: # none\n  Vercel: [версель]\n"},
        {"terms {}", "terms: {}\n", one, "terms:\n  Vercel: [версель]\n"},
        {"four-space entries", "terms:\n    Docker:\n        - докер\n", one,
         "terms:\n    Docker:\n        - докер\n    Vercel: [версель]\n"},
        {"CR LF file", "terms:\r\n  Docker: [докер]\r\n", one,
         "terms:\r\n  Docker: [докер]\r\n  Vercel: [версель]\r\n"},
        {"repeated term: old spellings first, no duplicates", "terms:\n  Vercel: [версель]  \n  Docker: [докер]\n",
         two, "terms:\n  Vercel: [версель, версел]\n  Docker: [докер]\n"},
        {"repeated term in block style, comment kept", "terms:\n  Vercel:\n    # heard in calls\n    - версел\n\n# tail\n",
         two, "terms:\n  Vercel: [версел, версель]\n    # heard in calls\n\n# tail\n"},
        {"repeated term with no spellings", "terms:\n  Vercel:\n", two, "terms:\n  Vercel: [версел, версель]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(add_word_to_text(c.before, {"Vercel", c.spellings}), c.after) << c.name;
}

// A list-valued terms, a non-empty flow mapping, a top-level list and unparsable text all throw
// instead of being guessed at.
TEST(AddWord, RefusesFilesItCannotEditSafely) {
    const char* texts[] = {
        "terms: [a, b]\n",            // terms is a list
        "terms: {Docker: [докер]}\n",  // a flow mapping with content
        "- a\n- b\n",                 // top level is a list
        "terms:\n  Docker: [докер\n",  // unparsable
    };
    for (const char* text : texts)
        EXPECT_THROW(add_word_to_text(text, {"Vercel", {"версель"}}), std::runtime_error) << text;
}

// tmp is declared before dir, and members are initialised in declaration order, so dir is taken
// from an already created temporary directory. The file at path is not created in SetUp.
class DictionaryFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "dictionary.yaml";
    }
    murmel::testing::TempDir tmp;
    fs::path dir = tmp.path();
    fs::path path;
};

TEST_F(DictionaryFile, MissingFileIsCreatedWithTheTermInsideTerms) {
    add_word_to_file(path, {"Vercel", {"версель"}});
    // Writing to a file that does not exist yet creates it with a terms section.
    EXPECT_EQ(read_terms(read_text_file(path)), (Terms{{"Vercel", {"версель"}}}));
}

// The program's own loader reads every awkward entry back as it was typed.
TEST_F(DictionaryFile, TheLoaderReadsTheTermsBack) {
    // Each word below is appended in turn, so every write works on the output of the write before
    // it.
    std::ofstream(path) << "terms:\n  Docker: [докер]\n";
    Dictionary expected{{"Docker", {"докер"}}};
    for (const char* input : {"C#: x = си шарп", "yes = да, null", "key: value = x", "\"quoted = q",
                              "1.10 = один десять, [x], a #b"}) {
        const auto word = parse_word_input(input);
        ASSERT_TRUE(word) << input;
        add_word_to_file(path, *word);
        expected.emplace_back(word->term, word->spellings);
    }
    // Adding a spelling to an existing term grows that entry in place, so Docker stays first in
    // the loader's order.
    add_word_to_file(path, {"Docker", {"доккер"}});  // a repeated term: its spellings grow
    expected[0].second.push_back("доккер");
    Paths paths;
    paths.data_dir = dir;
    // load_dictionary is given only data_dir and is expected to find dictionary.yaml in it,
    // reading the quoted awkward strings as they were typed.
    EXPECT_EQ(load_dictionary(paths), expected);
}

TEST_F(DictionaryFile, UnreadableFileIsLeftAsItWas) {
    const std::string broken = "terms:\n  Docker: [докер\n";
    // Written in binary so the byte comparison below is exact.
    std::ofstream(path, std::ios::binary) << broken;
    EXPECT_THROW(add_word_to_file(path, {"Vercel", {"версель"}}), std::runtime_error);
    // The failed edit must leave the broken text byte for byte as it was.
    EXPECT_EQ(read_text_file(path), broken);
}

}  // namespace
