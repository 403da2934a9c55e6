// The paste settings read from config.yaml, including the shipped file's commented example.
#include "murmel/app/core/paste_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "murmel/pipeline/yaml_load.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

// Parses the text as if read from config.yaml, which is the file name that appears in the warnings
// checked below, and extracts the paste options.
PasteOptions from_yaml(const std::string& text) { return paste_options(Config(parse_yaml(text, "config.yaml"))); }

// Check time defaults to 500 ms when the key is missing or empty, and 0 is kept. Class names and
// chords come back lowercased, as with Kitty and Ctrl+Y; a value that is no chord, or is a list,
// is dropped.
TEST(PasteSettings, CheckTimeAndKeys) {
    struct Case {
        const char* yaml;
        std::chrono::milliseconds check;
        std::map<std::string, std::string> keys;  // class -> chord text
    };
    const Case cases[] = {
        {"hotkey: right_option\n", 500ms, {}},
        {"paste_check_ms: 1200\n", 1200ms, {}},
        {"paste_check_ms: 0\n", 0ms, {}},
        {"paste_check_ms: 10000\n", 10000ms, {}},  // the settings table refuses more
        {"paste_check_ms:\n", 500ms, {}},
        {"paste_keys:\n", 500ms, {}},
        {"paste_keys:\n  Kitty: ctrl+shift+v\n  emacs: Ctrl+Y\n  broken: banana\n  listed: [a]\n",
         500ms,
         {{"kitty", "ctrl+shift+v"}, {"emacs", "ctrl+y"}}},
    };
    // Stderr is captured and thrown away because the rejected entries print warnings.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const PasteOptions options = from_yaml(c.yaml);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(options.check, c.check) << c.yaml;
        std::map<std::string, std::string> keys;
        // Chords are turned into text so the whole map can be compared as strings.
        for (const auto& [window_class, chord] : options.paste_keys) keys[window_class] = chord.to_string();
        EXPECT_EQ(keys, c.keys) << c.yaml;
    }
}

// Loading the same bad entry twice must print exactly one line: two fixed-width fields of digits
// and separators, then the warning.
TEST(PasteSettings, RejectedEntriesAreReportedOnce) {
    ::testing::internal::CaptureStderr();
    from_yaml("paste_keys:\n  unique-broken-class: banana\n");
    from_yaml("paste_keys:\n  unique-broken-class: banana\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err,
                ::testing::MatchesRegex(
                    "[-0-9]{10} [:.0-9]{12} warn: config.yaml: paste_keys: \"unique-broken-class: banana\" "
                    "is no key chord \\(e.g. ctrl\\+shift\\+v\\); skipped\n"));
}

// As shipped, the example is commented out and the defaults hold. Removing the comment marks must
// then give two working entries.
TEST(PasteSettings, TheShippedExampleWorksWhenUncommented) {
    const std::string shipped =
        testing::read_file(std::string(VOXLET_TEST_SOURCE_DIR) + "/murmel/config.yaml");
    const PasteOptions defaults = from_yaml(shipped);
    EXPECT_EQ(defaults.check, 500ms);
    EXPECT_TRUE(defaults.paste_keys.empty());
    // A match must begin right after a newline, so only a "# " at the start of a line is removed,
    // before paste_keys: or before an indented "name: value" line.
    const std::string uncommented =
        std::regex_replace(shipped, std::regex("\n# (paste_keys:|  \\w+: \\S+)"), "\n$1");
    const PasteOptions options = from_yaml(uncommented);
    // ASSERT stops the test here so that at() below never runs on a missing key.
    ASSERT_EQ(options.paste_keys.size(), 2u);
    EXPECT_EQ(options.paste_keys.at("kitty").to_string(), "ctrl+shift+v");
    EXPECT_EQ(options.paste_keys.at("emacs").to_string(), "ctrl+y");
}

}  // namespace
}  // namespace murmel
