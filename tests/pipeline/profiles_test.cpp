// Profiles per application: the globs, the first match, the fields a profile leaves to the global
// settings, and the entries left out at load with their line.

#include "murmel/pipeline/profiles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

// Parses the text under the source name config.yaml, which is the name every expected problem line
// below begins with, and returns the value under the profiles key.
Value profiles_value(const std::string& yaml) { return *parse_yaml(yaml, "config.yaml").find("profiles"); }

TEST(ProfileGlob, MatchesWithoutCaseWithStarsAndQuestionMarks) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"kitty", "kitty", true},
        {"kitty", "Kitty", true},
        {"KITTY", "kitty", true},
        {"kitty", "kitty2", false},
        {"kitty", "xkitty", false},
        {"org.gnome.*", "org.gnome.Terminal", true},
        {"org.gnome.*", "org.gnome", false},
        {"*term*", "gnome-terminal-server", true},
        {"*term*", "xterm", true},
        {"*term*", "konsole", false},
        {"*.*.*", "com.apple.Terminal", true},
        {"*a*b", "aXbYb", true},
        {"*a*b", "aXbYc", false},
        {"x?rm", "xterm", false},
        {"xt?rm", "xterm", true},
        {"??", "ёж", true},  // one character each, not one byte
        {"?", "", false},
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
    };
    // The streamed pattern and name label whichever case fails.
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// *term* is quoted because YAML reads a bare leading star as an alias. Entries are tried in order,
// so the xterm entry below is shadowed by the first one.
const std::string FILE_TEXT =
    "profiles:\n"
    "  - match: \"*term*\"\n"
    "    correction: false\n"
    "    language: en\n"
    "    submit: true\n"
    "  - match: xterm\n"  // never reached: the first one already matches xterm
    "    language: de\n"
    "  - match: org.gnome.gedit\n"
    "    prompt: Markdown, YAML\n"
    "    trailing_space: false\n"
    "    paste_keys: ctrl+shift+v\n";

TEST(Profiles, TheFirstMatchAppliesAndWhatItLeavesOutComesFromTheGlobalSettings) {
    std::vector<std::string> problems;
    const Profiles profiles(profiles_value(FILE_TEXT), &problems);
    EXPECT_TRUE(problems.empty());
    // These global settings fill in whatever a profile leaves unset. Their append_space feeds
    // trailing_space in the result, as the last two checks show, and their language ru applies
    // wherever a profile sets none.
    const Config global(parse_yaml("language: ru\ncorrection: true\nappend_space: true\n", "config.yaml"));
    struct Case {
        AppNames app;
        AppSettings settings;
    };
    // The gedit profile sets neither language nor correction, so both come from the global
    // settings. firefox matches no entry and gets the global settings alone, and so does an empty
    // AppNames list.
    const Case cases[] = {
        {{"xterm", "XTerm"}, {.language = "en", .correction = false, .submit = true}},
        {{"gnome-terminal-server", "Gnome-terminal"},
         {.language = "en", .correction = false, .submit = true}},
        {{"org.gnome.gedit"},
         {.language = "ru",
          .prompt = "Markdown, YAML",
          .paste_keys = "ctrl+shift+v",
          .trailing_space = false}},
        // The class name matches where the instance does not.
        {{"main", "org.gnome.gedit"},
         {.language = "ru",
          .prompt = "Markdown, YAML",
          .paste_keys = "ctrl+shift+v",
          .trailing_space = false}},
        // No profile, or no application known: the global settings.
        {{"firefox", "Firefox"}, {.language = "ru"}},
        {{}, {.language = "ru"}},
    };
    for (const auto& c : cases) {
        // Labels each case by its first name, or by (none) for the empty list.
        SCOPED_TRACE(c.app.empty() ? "(none)" : c.app.front());
        EXPECT_EQ(profiles.settings_for(c.app, global), c.settings);
    }
    // The global settings' own values show through, not the table's defaults.
    const Config other(parse_yaml("language:\ncorrection: false\nappend_space: false\n", "config.yaml"));
    // With language left empty in the YAML, the result's language is nullopt, and correction and
    // trailing_space follow the global false. The xterm profile's own language en and submit true
    // still take precedence.
    EXPECT_EQ(profiles.settings_for({"firefox"}, other),
              (AppSettings{.language = std::nullopt, .correction = false, .trailing_space = false}));
    EXPECT_EQ(profiles.settings_for({"xterm"}, other),
              (AppSettings{.language = "en", .correction = false, .submit = true, .trailing_space = false}));
}

TEST(Profiles, MalformedEntriesAreNamedWithTheirLineAndTheOthersStillApply) {
    const std::string text =
        "profiles:\n"
        "  - match: kitty\n"  // 2: fine
        "    submit: true\n"
        "  - just a text\n"   // 4
        "  - language: en\n"  // 5: no match
        "  - match: code\n"   // 6: a field of the wrong kind
        "    correction: maybe\n"
        "  - match: [a, b]\n"  // 8: match not a text
        "  - match: vim\n"     // 9: an unknown field
        "    colour: red\n"
        "  - match: foot\n"  // 11: fine
        "    trailing_space: no\n";
    std::vector<std::string> problems;
    const Profiles profiles(profiles_value(text), &problems);
    const std::vector<std::string> expected = {
        "config.yaml: line 4: profiles: \"just a text\" is not a mapping of a profile's fields; skipped",
        "config.yaml: line 5: profiles: no match (a window class, app id or bundle id; * and ? as "
        "wildcards); "
        "skipped",
        "config.yaml: line 6: profiles: correction: \"maybe\" is not true or false; skipped",
        "config.yaml: line 8: profiles: match: [\"a\", \"b\"] is not a text; skipped",
        "config.yaml: line 9: profiles: colour: unknown field (match, language, correction, prompt, "
        "paste_keys, "
        "submit, trailing_space); skipped",
    };
    EXPECT_EQ(problems, expected);
    // A default Config serves as the global settings, so the submit and trailing_space values
    // checked below can only come from the profiles.
    const Config global;
    EXPECT_TRUE(profiles.settings_for({"kitty"}, global).submit);
    EXPECT_FALSE(profiles.settings_for({"foot"}, global).trailing_space);
    EXPECT_EQ(profiles.find({"code"}), nullptr);
    EXPECT_EQ(profiles.find({"vim"}), nullptr);
}

}  // namespace
}  // namespace murmel
