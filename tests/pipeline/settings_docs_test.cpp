// What documents the settings, held against the settings table: the shipped config.yaml (every key
// at its default under a comment that opens with the key's description), the README's settings
// list and the manual page's. A key added to the table, or a default, a limit or a description
// changed there, fails here until all three say so.
#include "murmel/pipeline/config.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murmel/pipeline/settings.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using Entry = Config::Entry;
using Kind = Config::Kind;
using ::testing::HasSubstr;

const fs::path SOURCE = VOXLET_TEST_SOURCE_DIR;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

std::string number_text(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// The facts of a key as both lists give them: "<values>; default <default>[; read at start]".
// `quote` marks a literal value (backticks in Markdown, roff's minus for its hyphens).
template <class Quote>
std::string facts(const Entry& e, Quote quote) {
    std::string values;
    switch (e.kind) {
        case Kind::flag:
            values = "true or false";
            break;
        case Kind::number:
            values = e.range ? number_text(e.range->min) + " to " + number_text(e.range->max) : "a number";
            break;
        case Kind::text:
            if (e.choices.empty()) {
                values = "text";
                break;
            }
            for (std::size_t i = 0; i < e.choices.size(); ++i)
                values += (i == 0                      ? ""
                           : i + 1 == e.choices.size() ? " or "
                                                       : ", ") +
                          quote(std::string(e.choices[i]));
            break;
        case Kind::mapping:
            values = "a mapping";
            break;
        case Kind::list:
            values = "a list";
            break;
    }
    std::string fallback = "none";
    if (const auto* b = std::get_if<bool>(&e.fallback.v)) fallback = quote(*b ? "true" : "false");
    if (const auto* d = std::get_if<double>(&e.fallback.v)) fallback = quote(number_text(*d));
    if (const auto* s = std::get_if<std::string>(&e.fallback.v)) fallback = quote(*s);
    return values + "; default " + fallback + (e.restart ? "; read at start" : "");
}

std::string markdown(const std::string& s) { return "`" + s + "`"; }

std::string roff(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// Lines joined, so that a mismatch shows as a diff of lines.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// The lines from the one that is `heading` to the next that starts with `next` (or the end).
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& heading,
                                 const std::string& next) {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& line : lines) {
        if (in && line.starts_with(next)) break;
        if (line == heading) in = true;
        if (in) out.push_back(line);
    }
    return out;
}

TEST(SettingsDocs, TheShippedConfigHoldsEveryKeyAtItsDefaultUnderItsDescription) {
    const std::vector<std::string> lines = lines_of(testing::read_file(SOURCE / "murmel/config.yaml"));
    Paths shipped;
    shipped.data_dir = SOURCE / "murmel";
    const Value file = load_config(shipped);
    for (const auto& [name, raw] : std::get<Map>(file.v))
        EXPECT_NE(Config::find(name), nullptr) << name << ": in config.yaml, not in the settings table";

    for (const Entry& e : Config::table()) {
        const std::string name(e.name);
        SCOPED_TRACE(name);
        const Value* raw = file.find(name);
        ASSERT_NE(raw, nullptr) << "no line in config.yaml";
        EXPECT_EQ(Config::read(e.key, *raw), e.fallback) << "not at the table's default";

        // The comment right above the key's line, its lines joined.
        std::size_t at = 0;
        while (at < lines.size() && !lines[at].starts_with(name + ":")) ++at;
        ASSERT_LT(at, lines.size());
        std::string comment;
        for (std::size_t i = at; i > 0 && lines[i - 1].starts_with("#"); --i)
            comment = lines[i - 1].substr(lines[i - 1].starts_with("# ") ? 2 : 1) +
                      (comment.empty() ? "" : " ") + comment;
        EXPECT_TRUE(comment.starts_with(e.description))
            << "the comment above the line:\n  " << comment << "\ndoes not open with the description:\n  "
            << e.description;
        EXPECT_EQ(comment.find("Read at start") != std::string::npos, e.restart) << comment;
        for (const auto& choice : e.choices) EXPECT_THAT(comment, HasSubstr(std::string(choice)));
        if (e.range)
            EXPECT_THAT(comment, HasSubstr(number_text(e.range->min) + " to " + number_text(e.range->max)));
    }
}

TEST(SettingsDocs, TheReadmeListsEveryKey) {
    const auto readme = section(lines_of(testing::read_file(SOURCE / "README.md")), "## Settings", "## ");
    ASSERT_FALSE(readme.empty()) << "README.md has no \"## Settings\" section";
    std::vector<std::string> listed;
    for (const auto& line : readme)
        if (line.starts_with("- `")) listed.push_back(line);
    std::vector<std::string> expected;
    for (const Entry& e : Config::table())
        expected.push_back("- `" + std::string(e.name) + "` (" + facts(e, markdown) +
                           "): " + std::string(e.description));
    EXPECT_EQ(joined(listed), joined(expected));
}

TEST(SettingsDocs, TheManualPageListsEveryKey) {
    const auto page =
        section(lines_of(testing::read_file(SOURCE / "packaging/voxlet.1.in")), ".SH SETTINGS", ".SH ");
    ASSERT_FALSE(page.empty()) << "voxlet.1.in has no SETTINGS section";
    // From the first entry to the end of the section.
    std::vector<std::string> listed;
    for (const auto& line : page)
        if (!listed.empty() || line == ".TP") listed.push_back(line);
    std::vector<std::string> expected;
    for (const Entry& e : Config::table()) {
        expected.insert(expected.end(), {".TP", ".B " + std::string(e.name), facts(e, roff) + ".",
                                         std::string(e.description)});
    }
    EXPECT_EQ(joined(listed), joined(expected));
}

}  // namespace
}  // namespace murmel
