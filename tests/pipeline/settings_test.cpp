#include "murmel/pipeline/settings.h"

#include <atomic>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murmel/pipeline/yaml_load.h"
#include "support/temp_dir.h"

namespace {

using murmel::Dictionary;
using murmel::Paths;
using murmel::Value;
using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;
using ::testing::HasSubstr;

const std::filesystem::path SHIPPED = std::filesystem::path(VOXLET_TEST_SOURCE_DIR) / "murmel";

Paths paths_in(const TempDir& dir) {
    Paths p;
    p.base_dir = dir.path();
    p.data_dir = dir.path();
    return p;
}

template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

Value config_of(const std::string& text) { return murmel::parse_yaml(text, "config.yaml"); }

TEST(Settings, AbsentKeysTakeTheDefaultAndNullIsOff) {
    const Value c = config_of(
        "indicator:\n"
        "sounds: ~\n"
        "show_name: false\n"
        "correction: yes\n"
        "append_space: 0\n"
        "max_record_seconds: 90\n"
        "silence_rms: 150.5\n"
        "proxy: ''\n"
        "language:\n");
    EXPECT_FALSE(murmel::setting_on(c, "indicator", true));  // present with no value
    EXPECT_FALSE(murmel::setting_on(c, "sounds", true));
    EXPECT_FALSE(murmel::setting_on(c, "show_name", true));
    EXPECT_TRUE(murmel::setting_on(c, "correction", false));
    EXPECT_FALSE(murmel::setting_on(c, "append_space", true));
    EXPECT_TRUE(murmel::setting_on(c, "keep_in_clipboard", true));  // absent
    EXPECT_FALSE(murmel::setting_on(c, "cleanup_fillers", false));
    EXPECT_EQ(murmel::setting_int(c, "max_record_seconds", 600), 90);
    EXPECT_EQ(murmel::setting_int(c, "silence_rms", 100), 150);
    EXPECT_DOUBLE_EQ(murmel::setting_number(c, "silence_rms", 100), 150.5);
    EXPECT_EQ(murmel::setting_int(c, "absent", 600), 600);
    EXPECT_EQ(murmel::setting_text(c, "proxy"), std::optional<std::string>(""));
    EXPECT_EQ(murmel::setting_text(c, "language", "ru"), std::nullopt);  // null stays null
    EXPECT_EQ(murmel::setting_text(c, "hotkey", "right_opt_shift"), "right_opt_shift");
    EXPECT_EQ(murmel::setting_text(c, "stt_model"), std::nullopt);
}

TEST(Settings, WrongKindUsesTheDefaultAndSaysSoOnce) {
    const Value c = config_of(
        "max_record_seconds: ten minutes\n"
        "silence_rms: ~\n"
        "indicator: 'no'\n"
        "language: [ru]\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(murmel::setting_int(c, "max_record_seconds", 600), 600);
    EXPECT_EQ(murmel::setting_int(c, "max_record_seconds", 600), 600);
    EXPECT_DOUBLE_EQ(murmel::setting_number(c, "silence_rms", 100), 100);
    EXPECT_TRUE(murmel::setting_on(c, "indicator", true));
    EXPECT_EQ(murmel::setting_text(c, "language", "ru"), "ru");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("max_record_seconds: \"ten minutes\" is not a number; using 600\n"));
    EXPECT_THAT(err, HasSubstr("silence_rms: null is not a number"));
    EXPECT_THAT(err, HasSubstr("indicator: \"no\" is not on or off; using true"));
    EXPECT_THAT(err, HasSubstr("language: [\"ru\"] is not text"));
    // One line per bad value, not one per read.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
}

TEST(Settings, BadConfigFilesNameTheFile) {
    TempDir dir;
    const Paths p = paths_in(dir);
    const std::string name = p.config_path().string();
    EXPECT_THAT(error_of([&] { murmel::load_config(p); }), HasSubstr(name + ": the file does not exist"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stt_model: x\nllm_model: [a,\n", name + ": line 3, column 1: "},
        {"", name + ": the file is empty"},
        {"# nothing but a comment\n", name + ": the file is empty"},
        {"- hotkey\n- correction\n", name + ": the top level is not a mapping"},
        {"just text\n", name + ": the top level is not a mapping"},
    };
    for (const auto& [text, fragment] : cases) {
        write_file(p.config_path(), text);
        EXPECT_THAT(error_of([&] { murmel::load_config(p); }), HasSubstr(fragment)) << text;
    }
}

// A few hundred bytes of nested aliases that would expand to 9^9 values.
std::string alias_bomb() {
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i <= 9; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
        for (int k = 1; k < 9; ++k) text += ", " + prev;
        text += "]\n";
    }
    return text;
}

TEST(Settings, OversizedAndExplodingFilesAreRefusedNamingTheFile) {
    TempDir dir;
    const Paths p = paths_in(dir);
    const std::string bomb = alias_bomb();
    ASSERT_LT(bomb.size(), 600u);
    std::string big = "stt_model: x\nllm_model: y\nnotes: \"";
    big += std::string(2u << 20, 'n') + "\"\n";  // 2 MiB
    const std::vector<std::pair<std::string, std::string>> cases = {
        {bomb, "aliases expand to more than 1048576 values"},
        {"s: &s " + std::string(200'000, 'z') +
             "\nl: [*s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s, *s]\n",
         "aliases expand to more than 4 MiB of text"},
        {big, "larger than 1 MiB"},
    };
    for (const auto& [text, fragment] : cases) {
        write_file(p.config_path(), text);
        const std::string error = error_of([&] { murmel::load_config(p); });
        EXPECT_THAT(error, HasSubstr(p.config_path().string() + ": ")) << fragment;
        EXPECT_THAT(error, HasSubstr(fragment));
    }
    // The dictionary too (its words stay text, aliases still expand).
    write_file(
        p.dictionary_path(), "terms:\n  x: [a]\nextra:\n" + [&] {
            std::string indented;
            for (std::size_t at = 0; at < bomb.size();) {
                const auto nl = bomb.find('\n', at);
                indented += "  " + bomb.substr(at, nl - at + 1);
                at = nl + 1;
            }
            return indented;
        }());
    const std::string error = error_of([&] { murmel::load_dictionary(p); });
    EXPECT_THAT(error, HasSubstr(p.dictionary_path().string() + ": "));
    EXPECT_THAT(error, HasSubstr("aliases expand to more than 1048576 values"));
    write_file(p.dictionary_path(), "terms:\n  x: [\"" + std::string(2u << 20, 'd') + "\"]\n");
    EXPECT_THAT(error_of([&] { murmel::load_dictionary(p); }),
                HasSubstr(p.dictionary_path().string() + ": larger than 1 MiB"));
}

TEST(Settings, DictionaryShapes) {
    TempDir dir;
    const Paths p = paths_in(dir);
    using D = Dictionary;
    const std::vector<std::pair<std::string, D>> cases = {
        {"", {}},
        {"# no terms yet\n", {}},
        {"other: 1\n", {}},
        {"terms:\n", {}},
        {"terms: null\n", {}},
        {"terms: {}\n", {}},
        {"terms:\n  Zed: [zet]\n  Alpha: [альфа, алфа]\n  Mid:\n",
         {{"Zed", {"zet"}}, {"Alpha", {"альфа", "алфа"}}, {"Mid", {}}}},
        // A term added again later keeps its first place and both entries' spellings.
        {"terms:\n  Docker: [докер]\n  Vercel: [версель]\n  Docker: [доккер, докер]\n  Docker:\n",
         {{"Docker", {"докер", "доккер"}}, {"Vercel", {"версель"}}}},
        // The user's words keep their spelling; a lone spelling needs no brackets.
        {"terms:\n  Yes: [yes, 1.10, ~]\n  On: он\n", {{"Yes", {"yes", "1.10"}}, {"On", {"он"}}}},
    };
    for (const auto& [text, expected] : cases) {
        write_file(p.dictionary_path(), text);
        EXPECT_EQ(murmel::load_dictionary(p), expected) << text;
    }
}

TEST(Settings, BadDictionaryFilesNameTheFile) {
    TempDir dir;
    const Paths p = paths_in(dir);
    const std::string name = p.dictionary_path().string();
    EXPECT_THAT(error_of([&] { murmel::load_dictionary(p); }), HasSubstr(name + ": the file does not exist"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"- a\n- b\n", name + ": the top level is not a mapping"},
        {"terms:\n  A: [a,\n", name + ": line 3, column 1: "},
        {"terms: [a, b]\n", name + ": terms is not a mapping"},
    };
    for (const auto& [text, fragment] : cases) {
        write_file(p.dictionary_path(), text);
        EXPECT_THAT(error_of([&] { murmel::load_dictionary(p); }), HasSubstr(fragment)) << text;
    }
}

TEST(Settings, StoreReloadKeepsOldSnapshotsWhole) {
    TempDir dir;
    const Paths p = paths_in(dir);
    write_file(p.config_path(), "correction: true\nhotkey: right_option\n");
    write_file(p.dictionary_path(), "terms:\n  A: [a]\n");
    murmel::SettingsStore store(p);
    store.reload();
    const auto before = store.snapshot();

    store.set_config("correction", false);
    store.set_config("new_key", 5);
    const auto changed = store.snapshot();
    EXPECT_EQ(*before->config.find("correction"), Value(true));  // readers keep what they took
    EXPECT_EQ(*changed->config.find("correction"), Value(false));
    EXPECT_EQ(changed->config,
              Value(murmel::Map{{"correction", false}, {"hotkey", "right_option"}, {"new_key", 5}}));

    // A failing dictionary: config is already replaced, the dictionary keeps its last value.
    write_file(p.config_path(), "correction: true\nhotkey: fn_shift\n");
    write_file(p.dictionary_path(), "terms: [broken\n");
    EXPECT_THROW(store.reload(), std::runtime_error);
    const auto after = store.snapshot();
    EXPECT_EQ(*after->config.find("hotkey"), Value("fn_shift"));  // in-memory change lost
    EXPECT_EQ(*after->config.find("correction"), Value(true));
    EXPECT_EQ(after->dictionary, (Dictionary{{"A", {"a"}}}));
}

TEST(Settings, ReadersOnOtherThreadsSeeWholeSnapshots) {
    TempDir dir;
    const Paths p = paths_in(dir);
    write_file(p.config_path(), "a: 0\nb: 0\n");
    write_file(p.dictionary_path(), "");
    murmel::SettingsStore store(p);
    store.reload();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                const auto s = store.snapshot();
                // The writer sets a then b to the same value: a snapshot may lag by one change.
                const auto a = murmel::setting_int(s->config, "a", -1);
                const auto b = murmel::setting_int(s->config, "b", -1);
                if (a != b && a != b + 1) ++torn;
            }
        });
    for (int i = 1; i <= 2000; ++i) {
        store.set_config("a", i);
        store.set_config("b", i);
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(Settings, ShippedDefaultsKeepTheirContract) {
    Paths p;
    p.base_dir = p.data_dir = SHIPPED;
    const Value config = murmel::load_config(p);
    for (const char* key : {"hotkey", "indicator", "max_record_seconds", "correction", "show_name", "sounds",
                            "silence_rms", "append_space", "keep_in_clipboard", "proxy", "stt_model",
                            "llm_model", "language", "cleanup_fillers"})
        EXPECT_TRUE(config.find(key)) << key;
    EXPECT_TRUE(murmel::setting_text(config, "stt_model").has_value());
    EXPECT_TRUE(murmel::setting_text(config, "llm_model").has_value());
    EXPECT_EQ(murmel::setting_text(config, "proxy"), std::nullopt);

    // The menu edits these two lines in place.
    const std::string config_text = read_file(p.config_path());
    EXPECT_TRUE(std::regex_search(config_text, std::regex("(^|\n)correction: true\n")));
    EXPECT_TRUE(std::regex_search(config_text, std::regex("(^|\n)hotkey: right_opt_shift\n")));

    // The add-word command appends "  term: [spelling]\n" at the end: it must land in terms.
    const Dictionary shipped = murmel::load_dictionary(p);
    ASSERT_FALSE(shipped.empty());
    TempDir dir;
    Paths copy = paths_in(dir);
    write_file(copy.dictionary_path(), read_file(p.dictionary_path()) + "  Voxlet: [воксель, вокслет]\n");
    const Dictionary appended = murmel::load_dictionary(copy);
    ASSERT_EQ(appended.size(), shipped.size() + 1);
    EXPECT_EQ(appended.back(),
              (std::pair<std::string, std::vector<std::string>>{"Voxlet", {"воксель", "вокслет"}}));
}

}  // namespace
