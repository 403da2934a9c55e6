#include "murmel/pipeline/settings.h"

#include <atomic>
#include <regex>
#include <set>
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

using K = murmel::Config::Key;

murmel::Config config_of(const std::string& text) { return murmel::Config(murmel::parse_yaml(text, "config.yaml")); }

TEST(Settings, AbsentKeysTakeTheDefaultAndNullIsOff) {
    const murmel::Config c = config_of(
        "indicator:\n"
        "sounds: ~\n"
        "show_name: false\n"
        "correction: yes\n"
        "append_space: 0\n"
        "max_record_seconds: 90\n"
        "silence_rms: 150.5\n"
        "proxy: ''\n"
        "language:\n"
        "unknown_key: 5\n");
    EXPECT_FALSE(c.on(K::indicator));  // present with no value
    EXPECT_FALSE(c.on(K::sounds));
    EXPECT_FALSE(c.on(K::show_name));
    EXPECT_TRUE(c.on(K::correction));
    EXPECT_FALSE(c.on(K::append_space));
    EXPECT_TRUE(c.on(K::keep_in_clipboard));  // absent
    EXPECT_TRUE(c.on(K::cleanup_fillers));
    EXPECT_DOUBLE_EQ(c.number(K::max_record_seconds), 90);
    EXPECT_DOUBLE_EQ(c.number(K::silence_rms), 150.5);
    EXPECT_EQ(c.text(K::proxy), std::optional<std::string>(""));
    EXPECT_EQ(c.text(K::language), std::nullopt);  // null stays null
    EXPECT_EQ(c.text(K::hotkey), "right_opt_shift");
    EXPECT_EQ(c.text(K::stt_model), std::nullopt);
    EXPECT_THAT(error_of([&] { (void)c.required_text(K::stt_model); }), HasSubstr("нет настройки stt_model"));
}

TEST(Settings, TheTableHoldsEveryKeyOnceWithADefaultOfItsKind) {
    const murmel::Config defaults;
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < murmel::Config::KEY_COUNT; ++i) {
        const auto& e = murmel::Config::table()[i];
        EXPECT_EQ(static_cast<std::size_t>(e.key), i) << e.name;
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_EQ(murmel::Config::find(e.name), &e);
        switch (e.kind) {  // each default reads through its own kind's accessor
            case murmel::Config::Kind::flag: EXPECT_TRUE(defaults.on(e.key)) << e.name; break;
            case murmel::Config::Kind::number: EXPECT_GT(defaults.number(e.key), 0) << e.name; break;
            case murmel::Config::Kind::text: (void)defaults.text(e.key); break;
            case murmel::Config::Kind::mapping: EXPECT_TRUE(defaults.mapping(e.key).is_null()) << e.name; break;
        }
    }
    EXPECT_EQ(murmel::Config::find("no_such_key"), nullptr);
    EXPECT_THROW((void)defaults.on(K::hotkey), std::logic_error);  // a text read as a flag
}

TEST(Settings, WrongKindUsesTheDefaultAndSaysSoOncePerLoad) {
    ::testing::internal::CaptureStderr();
    const murmel::Config c = config_of(
        "max_record_seconds: ten minutes\n"
        "silence_rms: ~\n"
        "indicator: 'no'\n"
        "language: [ru]\n");
    EXPECT_DOUBLE_EQ(c.number(K::max_record_seconds), 600);
    EXPECT_DOUBLE_EQ(c.number(K::max_record_seconds), 600);
    EXPECT_DOUBLE_EQ(c.number(K::silence_rms), 100);
    EXPECT_TRUE(c.on(K::indicator));
    EXPECT_EQ(c.text(K::language), "ru");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("max_record_seconds: \"ten minutes\" is not a number; using 600"));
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

TEST(Settings, DictionaryReplacements) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<murmel::Replacement> replace;
        std::vector<std::string> problems;  ///< a fragment of each message, in order
    };
    const Case cases[] = {
        {"none", "terms:\n  A: [a]\n", {}, {}},
        {"empty section", "replace:\n  # новая строка: \"\\n\"\nterms:\n  A: [a]\n", {}, {}},
        {"escapes and plain scalars",
         "replace:\n  новая строка: \"\\n\"\n  табуляция: \\t\n  точка с запятой: ;\n  Да: yes\n  типа: \"\"\n"
         "terms:\n  A: [a]\n",
         {{"новая строка", "\n"}, {"табуляция", "\t"}, {"точка с запятой", ";"}, {"Да", "yes"}, {"типа", ""}},
         {}},
        {"bad entries are named by line, the rest loads",
         "replace:\n  смайлик: 🙂\n  \"!!\": x\n  список: [a, b]\n  карта: {a: b}\n  ok: да\nterms:\n  A: [a]\n",
         {{"смайлик", "🙂"}, {"ok", "да"}},
         {"line 3: replace: \"!!\": фраза должна начинаться с буквы или цифры",
          "line 4: replace: \"список\": [\"a\", \"b\"] is not a text", "line 5: replace: \"карта\""}},
        {"not a mapping", "replace: [a, b]\nterms:\n  A: [a]\n", {}, {"line 1: replace is not a mapping"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto contents = murmel::parse_dictionary_contents(c.text, "dictionary.yaml");
        EXPECT_EQ(contents.terms, (Dictionary{{"A", {"a"}}}));
        EXPECT_EQ(contents.replace, c.replace);
        ASSERT_EQ(contents.problems.size(), c.problems.size());
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_THAT(contents.problems[i], HasSubstr("dictionary.yaml: " ));
            EXPECT_THAT(contents.problems[i], HasSubstr(c.problems[i]));
        }
    }

    // The store compiles them into its snapshot; a bad entry does not stop the others.
    TempDir dir;
    const Paths p = paths_in(dir);
    write_file(p.config_path(), "correction: true\n");
    write_file(p.dictionary_path(), "replace:\n  новая строка: \"\\n\"\n  \"?\": x\nterms:\n  A: [a]\n");
    murmel::SettingsStore store(p);
    store.reload();
    EXPECT_EQ(store.snapshot()->replacements->apply("Раз, новая строка, два."), "Раз\nДва.");
    EXPECT_EQ(store.snapshot()->dictionary, (Dictionary{{"A", {"a"}}}));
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

    store.set_config(K::correction, false);
    const auto changed = store.snapshot();
    EXPECT_TRUE(before->config.on(K::correction));  // readers keep what they took
    EXPECT_FALSE(changed->config.on(K::correction));
    EXPECT_EQ(changed->config.text(K::hotkey), "right_option");

    // A failing dictionary: config is already replaced, the dictionary keeps its last value.
    write_file(p.config_path(), "correction: true\nhotkey: fn_shift\n");
    write_file(p.dictionary_path(), "terms: [broken\n");
    EXPECT_THROW(store.reload(), std::runtime_error);
    const auto after = store.snapshot();
    EXPECT_EQ(after->config.text(K::hotkey), "fn_shift");
    EXPECT_TRUE(after->config.on(K::correction));  // in-memory change lost
    EXPECT_EQ(after->dictionary, (Dictionary{{"A", {"a"}}}));
}

TEST(Settings, ReadersOnOtherThreadsSeeWholeSnapshots) {
    TempDir dir;
    const Paths p = paths_in(dir);
    write_file(p.config_path(), "max_record_seconds: 0\nsilence_rms: 0\n");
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
                const auto a = s->config.number(K::max_record_seconds);
                const auto b = s->config.number(K::silence_rms);
                if (a != b && a != b + 1) ++torn;
            }
        });
    for (int i = 1; i <= 2000; ++i) {
        store.set_config(K::max_record_seconds, i);
        store.set_config(K::silence_rms, i);
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(Settings, ShippedDefaultsKeepTheirContract) {
    Paths p;
    p.base_dir = p.data_dir = SHIPPED;
    const Value raw = murmel::load_config(p);
    // Every key of the table but api_base and paste_keys (commented out) stands in the shipped
    // file, at its default.
    const murmel::Config config(raw);
    for (const auto& e : murmel::Config::table()) {
        if (e.key == K::api_base || e.key == K::paste_keys) continue;
        EXPECT_TRUE(raw.find(std::string(e.name))) << e.name;
        if (!e.fallback.is_null()) EXPECT_EQ(config.with(e.key, e.fallback), config) << e.name;
    }
    EXPECT_TRUE(config.text(K::stt_model).has_value());
    EXPECT_TRUE(config.text(K::llm_model).has_value());
    EXPECT_EQ(config.text(K::proxy), std::nullopt);

    // The menu edits these two lines in place.
    const std::string config_text = read_file(p.config_path());
    EXPECT_TRUE(std::regex_search(config_text, std::regex("(^|\n)correction: true\n")));
    EXPECT_TRUE(std::regex_search(config_text, std::regex("(^|\n)hotkey: right_opt_shift\n")));

    // The commented replacement examples load as written once uncommented.
    const std::string dictionary_text = read_file(p.dictionary_path());
    const std::string uncommented = std::regex_replace(dictionary_text, std::regex("\n  # "), "\n  ");
    ASSERT_NE(uncommented, dictionary_text);
    const auto examples = murmel::parse_dictionary_contents(uncommented, "dictionary.yaml");
    EXPECT_TRUE(examples.problems.empty());
    EXPECT_EQ(examples.replace,
              (std::vector<murmel::Replacement>{{"новая строка", "\n"}, {"точка с запятой", ";"}}));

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
