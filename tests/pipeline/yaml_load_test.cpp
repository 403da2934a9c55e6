/*
 * Checks the YAML loader. parse_yaml turns text into a Value tree of scalars, List and Map, and
 * puts the given source name, line and column into every error. YamlOptions can keep scalars as
 * written or keep repeated keys. The cases fix which plain scalars become bools, nulls, integers
 * or doubles and which stay text; they also fix that anchors are copied and << is not merged, and
 * which inputs are refused with which message. load_yaml_file adds reading from disk, and
 * describe_value renders a Value on one line.
 */
#include "murmel/pipeline/yaml_load.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace murmel {
// Lets gtest print a Value in failure messages; it has to live in namespace murmel so that
// argument-dependent lookup finds it.
void PrintTo(const Value& v, std::ostream* os) { *os << describe_value(v); }
}  // namespace murmel

namespace {

using murmel::List;
using murmel::Map;
using murmel::parse_yaml;
using murmel::Value;
using ::testing::HasSubstr;

/// The value of key "v" in a one-line document "v: <scalar>".
Value scalar(const std::string& text, murmel::YamlOptions options = {}) {
    // Wraps the scalar as the value of key "v" in a one-line map and throws if the parse yields no
    // such key.
    Value doc = parse_yaml("v: " + text + "\n", "t.yaml", options);
    const Value* v = doc.find("v");
    if (!v) throw std::runtime_error("no v");
    return *v;
}

TEST(YamlLoad, PlainScalarsResolveAsSettingsFilesWriteThem) {
    const std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // Only the all-lower, Capitalized and ALL-CAPS spellings resolve, so tRUE and nULL stay text,
    // and y and n stay text too. Worked numbers: 017 is octal 1×8+7 = 15; 08 is no valid octal and
    // stays text; 0x1F is 31, but the upper-case 0X prefix stays text. INT64 max resolves while
    // one more stays text, yet the minimum resolves. 1e3, which has no dot, stays text.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"true", true},
        {"True", true},
        {"TRUE", true},
        {"yes", true},
        {"Yes", true},
        {"on", true},
        {"ON", true},
        {"no", false},
        {"Off", false},
        {"FALSE", false},
        {"y", "y"},
        {"n", "n"},
        {"tRUE", "tRUE"},
        {"~", nullptr},
        {"null", nullptr},
        {"Null", nullptr},
        {"NULL", nullptr},
        {"", nullptr},
        {"nULL", "nULL"},
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"0", 0},
        {"0x1F", 31},
        {"0b101", "0b101"},  // binary, base 60 and digit underscores are not resolved
        {"017", 15},
        {"08", "08"},
        {"0o17", "0o17"},
        {"1_000", "1_000"},
        {"1:30", "1:30"},
        {"-0x1F", -31},
        {"0X1F", "0X1F"},
        {"9223372036854775807", MAX},
        {"9223372036854775808", "9223372036854775808"},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"3.5", 3.5},
        {"-0.25", -0.25},
        {"1.", 1.0},
        {".5", 0.5},
        {"1.5e+3", 1500.0},
        {"1_000.5", "1_000.5"},
        {"1:30.5", "1:30.5"},
        {"1e3", "1e3"},
        {"1.2.3", "1.2.3"},
        {"12abc", "12abc"},
        {"-.inf", -std::numeric_limits<double>::infinity()},
        {".inf", std::numeric_limits<double>::infinity()},
        {"whisper-large-v3-turbo", "whisper-large-v3-turbo"},
        {"Вот текст", "Вот текст"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(scalar(text), expected) << "'" << text << "'";
    // NaN is checked by type and isnan because NaN never equals itself, so it cannot sit in the
    // EXPECT_EQ table.
    const Value nan = scalar(".nan");
    ASSERT_TRUE(std::holds_alternative<double>(nan.v));
    EXPECT_TRUE(std::isnan(std::get<double>(nan.v)));
}

TEST(YamlLoad, QuotedBlockAndTaggedScalars) {
    // Quotes and !!str keep text. Explicit !!int, !!float, !!bool and !!null convert even quoted
    // text, and a literal block keeps its final newline.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"'true'", "true"},     {"\"42\"", "42"},        {"''", ""},
        {"'~'", "~"},           {"!!str 12", "12"},      {"!!str yes", "yes"},
        {"!!int \"12\"", 12},   {"!!float 1", 1.0},      {"!!bool \"on\"", true},
        {"!!null ''", nullptr}, {"|\n  yes\n", "yes\n"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(scalar(text), expected) << text;
}

TEST(YamlLoad, ScalarsAsTextKeepTheUsersSpelling) {
    // Everything keeps its spelling, including 08 and 1.10, but ~ still reads as null, and the
    // tagged 7 comes back as the text "7".
    const Value v = scalar("[yes, 1.10, ~, 08, 'q', !!int 7]", {.scalars_as_text = true});
    EXPECT_EQ(v, Value(List{"yes", "1.10", nullptr, "08", "q", "7"}));
}

TEST(YamlLoad, MappingsKeepFileOrderAndRepeatedKeys) {
    // By default a repeated key takes the later value but stays at its first position; with
    // keep_duplicate_keys both pairs stay in file order.
    const std::string doc = "b: 1\na: [x, {k: v}]\nb: 3\n";
    EXPECT_EQ(parse_yaml(doc, "t"), Value(Map{{"b", 3}, {"a", List{"x", Map{{"k", "v"}}}}}));
    EXPECT_EQ(parse_yaml(doc, "t", {.keep_duplicate_keys = true}),
              Value(Map{{"b", 1}, {"a", List{"x", Map{{"k", "v"}}}}, {"b", 3}}));
}

TEST(YamlLoad, AnchorsCopyAndMergeKeysAreOrdinaryKeys) {
    // The merge key is not applied: << stays an ordinary key holding a copy of the anchored map
    // beside d's own y.
    const Value doc = parse_yaml(
        "base: &b {x: 1, y: 2}\n"
        "d:\n  <<: *b\n  y: 5\n"
        "copy: *b\n",
        "t");
    EXPECT_EQ(*doc.find("d"), Value(Map{{"<<", Map{{"x", 1}, {"y", 2}}}, {"y", 5}}));
    EXPECT_EQ(*doc.find("copy"), Value(Map{{"x", 1}, {"y", 2}}));
}

TEST(YamlLoad, EveryLineBreakIsOne) {
    // CR LF and a lone CR break lines as LF does (found by fuzzing the menu's line edits, which
    // write LF: a lone CR had read as part of a value before the edit and as a break after it).
    EXPECT_EQ(parse_yaml("hotkey: fn\r i\rb: 1\r\nc: 2\n", "t.yaml"),
              Value(Map{{"hotkey", "fn i"}, {"b", std::int64_t{1}}, {"c", std::int64_t{2}}}));
}

TEST(YamlLoad, CommaStartingALineInsideBracketsIsFine) {
    EXPECT_EQ(parse_yaml("a: [x\n, y]\nb: {p: 1\n , q: 2}\n", "t"),
              Value(Map{{"a", List{"x", "y"}}, {"b", Map{{"p", 1}, {"q", 2}}}}));
}

TEST(YamlLoad, EmptyDocumentsAreNull) {
    // A blank document, one with only a comment, and a bare document marker all parse to null.
    for (const char* text : {"", "\n\n", "# only a comment\n", "---\n"})
        EXPECT_TRUE(parse_yaml(text, "t").is_null()) << text;
}

TEST(YamlLoad, ErrorsNameTheSourceAndPosition) {
    // Columns count from 1. The NUL case is built with an explicit length of 9 because a plain
    // literal would end at the NUL; "a: tr" is 5 characters, so the NUL is at column 6.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a: [1,\n", "conf.yaml: line 2, column 1: "},
        {"a: 1\n  b: 2\n", "conf.yaml: line 2, column 4: "},
        {"a: ok\nb: \xff\n", "conf.yaml: line 2, column 4: invalid UTF-8"},
        {"a: \xc0\xaf\n", "conf.yaml: line 1, column 4: invalid UTF-8"},  // overlong "/"
        {std::string("a: tr\0ue\n", 9), "conf.yaml: line 1, column 6: the control character U+0000"},
        {"a: 1\nb: \x1b[1m\n", "conf.yaml: line 2, column 4: the control character U+001B"},
        {"a: !!python/object:os.system x\n", "does not name plain data"},
        {"a: !custom x\n", "conf.yaml: line 1, column 4: the tag '!custom'"},
        {"a: !!int abc\n", "'abc' is not an integer"},
        {"a: 1\n---\nb: 2\n", "conf.yaml: line 3, column 1: expected a single document"},
        {"? [x]\n: 1\n", "a mapping key must be a scalar"},
        {"a: !!omap [x: 1]\n", "conf.yaml: line 1, column 4: the tag 'tag:yaml.org,2002:omap'"},
        {"a: !!set {x}\n", "the tag 'tag:yaml.org,2002:set' does not name plain data"},
        {"a: !!timestamp 2001-12-14\n", "the tag 'tag:yaml.org,2002:timestamp'"},
        {"a: !!int 0b101\n", "'0b101' is not an integer"},
        // A ',' outside brackets where a node would begin: first, or after a finished one (found by
        // fuzzing: yaml-cpp never returned from these).
        {",,alb", "conf.yaml: line 1, column 1: ',' where a value should begin"},
        {"# c\n&a !t\n\t,x\n", "conf.yaml: line 3, column 2: ',' where"},
        {"a: 1\n--- &x ,y\n", "conf.yaml: line 2, column 5: expected a single document"},
        {"a: 1\n...\n,\n", "conf.yaml: line 3, column 1: ',' where"},
        {"&c,", "conf.yaml: line 1, column 3: ',' where"},
        {"!<t,>,", "conf.yaml: line 1, column 6: ',' where"},
        {"- a\n,", "conf.yaml: line 2, column 1: ',' where"},
        {"- [a]\n, b\n", "conf.yaml: line 2, column 1: ',' where"},
        {"\"a\"\n,\n", "conf.yaml: line 2, column 1: ',' where"},
    };
    // ADD_FAILURE marks any input that parses without throwing, since every case here must be
    // refused.
    for (const auto& [text, fragment] : cases) {
        try {
            parse_yaml(text, "conf.yaml");
            ADD_FAILURE() << "no error for: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(fragment)) << text;
        }
    }
}

TEST(YamlLoad, FileErrorsNameTheFile) {
    murmel::testing::TempDir dir;
    try {
        murmel::load_yaml_file(dir / "absent.yaml");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr((dir / "absent.yaml").string() + ": the file does not exist"));
    }
    murmel::testing::write_file(dir / "ok.yaml", "\xEF\xBB\xBFk: v\n");  // with a byte-order mark
    // The byte-order mark is dropped before parsing, so the key reads as plain k.
    EXPECT_EQ(murmel::load_yaml_file(dir / "ok.yaml"), Value(Map{{"k", "v"}}));
}

TEST(YamlLoad, DescribeValueIsOneLine) {
    // Quotes and newlines inside a string are escaped, which keeps the description on one line.
    EXPECT_EQ(murmel::describe_value(Value(Map{{"a", List{1, 2.5, nullptr, true}}, {"b", "x\"\ny"}})),
              "{a: [1, 2.5, null, true], b: \"x\\\"\\ny\"}");
}

}  // namespace
