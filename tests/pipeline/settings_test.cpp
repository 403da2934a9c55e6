/*
 * Checks the settings layer. load_config and load_dictionary read YAML from the paths a Paths
 * gives and throw runtime_error messages that start with the file's path.
 * parse_dictionary_contents instead returns terms, replacements and per-entry problems.
 * SettingsStore is filled by reload(), changed by set_config() and read through snapshot(), whose
 * result an earlier reader keeps unchanged after later changes. Each test writes its files into a
 * fresh TempDir through paths_in, so tests share no state; only the shipped-defaults test reads
 * the files kept in the source tree under SHIPPED.
 */
#include "murmel/pipeline/settings.h"

#include <atomic>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using murmel::Dictionary;
using murmel::Paths;
using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;
using ::testing::HasSubstr;

// The source tree's murmel directory, found through the compile-time VOXLET_TEST_SOURCE_DIR
// definition; ShippedDefaultsKeepTheirContract reads the real config and dictionary from here.
const std::filesystem::path SHIPPED = std::filesystem::path(VOXLET_TEST_SOURCE_DIR) / "murmel";

// Points both base_dir and data_dir at the temporary directory, so config_path() and
// dictionary_path() land inside it whichever of the two each one is built from.
Paths paths_in(const TempDir& dir) {
    Paths p;
    p.base_dir = dir.path();
    p.data_dir = dir.path();
    return p;
}

// Returns the runtime_error message thrown by f, or the marker "(no error)" when f returns, so a
// HasSubstr check on a missing error fails with a readable value instead of the test aborting;
// other exception types still propagate.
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

TEST(Settings, BadConfigFilesNameTheFile) {
    TempDir dir;
    const Paths p = paths_in(dir);
    const std::string name = p.config_path().string();
    // Nothing has been written yet, so this first load covers the missing-file message before the
    // loop creates the file.
    EXPECT_THAT(error_of([&] { murmel::load_config(p); }), HasSubstr(name + ": the file does not exist"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stt_model: x\nllm_model: [a,\n", name + ": line 3, column 1: "},
        {"", name + ": the file is empty"},
        {"# nothing but a comment\n", name + ": the file is empty"},
        {"- hotkey\n- correction\n", name + ": the top level is not a mapping"},
        {"just text\n", name + ": the top level is not a mapping"},
    };
    // Every case overwrites the same config file, so the cases need no separate directories.
    for (const auto& [text, fragment] : cases) {
        write_file(p.config_path(), text);
        EXPECT_THAT(error_of([&] { murmel::load_config(p); }), HasSubstr(fragment)) << text;
    }
}

// A few hundred bytes of nested aliases that would expand to 9^9 values.
std::string alias_bomb() {
    // Each level lists the previous anchor nine times, so every level multiplies the expanded
    // count by nine: a0 holds 9 scalars and a1 already stands for 81.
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
    // Keeps the file itself tiny, so the refusal can only come from the alias limits and never
    // from the 1 MiB file-size limit.
    ASSERT_LT(bomb.size(), 600u);
    std::string big = "stt_model: x\nllm_model: y\nnotes: \"";
    // 2u << 20 is 2 × 1,048,576 = 2,097,152 bytes, twice the file-size limit.
    big += std::string(2u << 20, 'n') + "\"\n";  // 2 MiB
    // The second case stays small on disk and far below 1,048,576 values, yet its 21 references to
    // a 200,000-byte scalar alone come to 4,200,000 bytes, just above 4 MiB (4,194,304), so it
    // trips only the text limit.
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
        // Whatever the limit, the message must start with the config path and a colon.
        EXPECT_THAT(error, HasSubstr(p.config_path().string() + ": ")) << fragment;
        EXPECT_THAT(error, HasSubstr(fragment));
    }
    // The dictionary too (its words stay text, aliases still expand).
    write_file(
        p.dictionary_path(), "terms:\n  x: [a]\nextra:\n" + [&] {
            std::string indented;
            // Every line of alias_bomb ends in '\n', so find never returns npos here, and nl - at
            // + 1 keeps that newline in each copied line.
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
    // A single 2 MiB spelling shows the dictionary has the same 1 MiB file-size limit as the
    // config.
    write_file(p.dictionary_path(), "terms:\n  x: [\"" + std::string(2u << 20, 'd') + "\"]\n");
    EXPECT_THAT(error_of([&] { murmel::load_dictionary(p); }),
                HasSubstr(p.dictionary_path().string() + ": larger than 1 MiB"));
}

TEST(Settings, DictionaryShapes) {
    TempDir dir;
    const Paths p = paths_in(dir);
    using D = Dictionary;
    // Dictionary is compared as an ordered list of term/spelling pairs, so file order matters. A
    // missing, null or empty terms section gives an empty Dictionary, a term with no value gets no
    // spellings, a repeated spelling is kept once, and the null ~ is dropped while 1.10 stays
    // text.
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
    // "?" is refused like "!!" above, yet the newline phrase still compiles into the store's
    // snapshot.
    write_file(p.dictionary_path(), "replace:\n  новая строка: \"\\n\"\n  \"?\": x\nterms:\n  A: [a]\n");
    murmel::SettingsStore store(p);
    store.reload();
    // Worked example: the spoken phrase and the comma and space around it give way to "\n", and
    // the next word starts with a capital, so "Раз, новая строка, два." becomes "Раз\nДва.".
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
    // A value the table refuses changes nothing.
    EXPECT_THROW(store.set_config(K::hotkey, "caps_lock"), std::runtime_error);
    // Compares the snapshot handles themselves, so a refused value must not publish even an
    // identical copy.
    EXPECT_EQ(store.snapshot(), changed);

    // A failing dictionary: config is replaced, the dictionary keeps its last value.
    write_file(p.config_path(), "correction: true\nhotkey: fn_shift\n");
    write_file(p.dictionary_path(), "terms: [broken\n");
    EXPECT_THAT(error_of([&] { store.reload(); }), HasSubstr(p.dictionary_path().string() + ": line 2"));
    const auto after = store.snapshot();
    EXPECT_EQ(after->config.text(K::hotkey), "fn_shift");
    EXPECT_TRUE(after->config.on(K::correction));  // in-memory change lost
    EXPECT_EQ(after->dictionary, (Dictionary{{"A", {"a"}}}));
}

// Re-read while running (after a word is added): a value the table refuses keeps the previous
// settings whole, the dictionary that loads is taken, and the error names the value.
TEST(Settings, StoreReloadWithARefusedValueKeepsThePreviousSettings) {
    TempDir dir;
    const Paths p = paths_in(dir);
    write_file(p.config_path(), "hotkey: right_option\nmax_record_seconds: 90\ncorrection: false\n");
    write_file(p.dictionary_path(), "terms:\n  A: [a]\n");
    murmel::SettingsStore store(p);
    store.reload();
    // Copied by value so that later comparisons do not depend on what the store still holds.
    const murmel::Config previous = store.snapshot()->config;

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hotkey: caps_lock\ncorrection: true\n", "config.yaml: hotkey: «caps_lock» — допустимо: "},
        {"max_record_seconds: 0\ncorrection: true\n", "config.yaml: max_record_seconds: «0» — допустимо от 1 до 3600"},
        {"correction: maybe\n", "config.yaml: correction: «maybe» — допустимо: true или false"},
        {"correction: true\nhotkey: [fn_shift]\n", "config.yaml: hotkey: «[\"fn_shift\"]» — допустимо: "},
        {"correction: [true\n", p.config_path().string() + ": line 2, column 1: "},
    };
    int words = 0;
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        write_file(p.config_path(), text);
        const std::string term = "T" + std::to_string(++words);
        // Appending works only because the file's last lines sit inside terms, the same rule the
        // shipped dictionary is checked against below.
        write_file(p.dictionary_path(), read_file(p.dictionary_path()) + "  " + term + ": [t]\n");
        EXPECT_THAT(error_of([&] { store.reload(); }), HasSubstr(message));
        const auto now = store.snapshot();
        EXPECT_EQ(now->config, previous);  // no key of the file taken, the good ones neither
        EXPECT_EQ(now->dictionary.back().first, term);
    }
    // Once the file is mended, the next reload takes it.
    write_file(p.config_path(), "hotkey: fn_shift\n");
    store.reload();
    EXPECT_EQ(store.snapshot()->config.hotkey(), murmel::HotkeyKind::fn_shift);
}

TEST(Settings, ReadersOnOtherThreadsSeeWholeSnapshots) {
    TempDir dir;
    const Paths p = paths_in(dir);
    // Both keys start at 1, so a == b holds before the writer begins.
    write_file(p.config_path(), "max_record_seconds: 1\nsilence_rms: 1\n");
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
                // The writer sets max_record_seconds to i, then silence_rms to i. A reader between
                // those two sets sees, for example, 7 and 6, which is allowed; 7 and 5, or 6 and
                // 7, would mean it saw part of a change and counts as torn.
                if (a != b && a != b + 1) ++torn;
            }
        });
    for (int i = 1; i <= 2000; ++i) {
        store.set_config(K::max_record_seconds, i);
        store.set_config(K::silence_rms, i);
    }
    // Readers are stopped and joined before torn is read, so every increment is counted.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(Settings, ShippedDefaultsKeepTheirContract) {
    // Every key at its default, each with its comment: settings_docs_test.
    Paths p;
    // Both directories point at the source tree, so the real shipped files are read; nothing is
    // written there.
    p.base_dir = p.data_dir = SHIPPED;
    EXPECT_EQ(murmel::Config(murmel::load_config(p)), murmel::Config::defaults());

    // The menu edits these two lines in place.
    const std::string config_text = read_file(p.config_path());
    // The pattern must begin at the start of the file or right after a newline and end in a
    // newline, so only a whole uncommented line matches, not a commented example or a longer
    // value.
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
    // The appended entry has to become the last term and add exactly one, which shows the shipped
    // file ends inside terms rather than in another section.
    write_file(copy.dictionary_path(), read_file(p.dictionary_path()) + "  Voxlet: [воксель, вокслет]\n");
    const Dictionary appended = murmel::load_dictionary(copy);
    ASSERT_EQ(appended.size(), shipped.size() + 1);
    EXPECT_EQ(appended.back(),
              (std::pair<std::string, std::vector<std::string>>{"Voxlet", {"воксель", "вокслет"}}));
}

}  // namespace

// config.yaml's `commands` gives a command other phrases; the others keep the shipped ones.
TEST(Settings, CommandsFromConfigReplaceTheShippedPhrasesOfTheCommandsTheyName) {
    TempDir dir;
    const Paths p = paths_in(dir);
    // submit gets a new phrase and newline gets an empty list; cancel is not named.
    write_file(p.config_path(), "commands:\n  submit: [поехали]\n  newline: []\n");
    write_file(p.dictionary_path(), "terms: {}\n");
    murmel::SettingsStore store(p);
    store.reload();
    const auto& commands = *store.snapshot()->commands;
    // Matching ignores case and trailing punctuation, so "Поехали!" still finds the configured
    // phrase.
    EXPECT_EQ(commands.match("Поехали!"), murmel::SpokenCommand::submit);
    // "Отправить." no longer matches anything, so a list from the config replaces a command's
    // phrases rather than adding to them.
    EXPECT_EQ(commands.match("Отправить."), murmel::SpokenCommand::none);
    // An empty list leaves newline with no phrase at all.
    EXPECT_EQ(commands.match("новая строка"), murmel::SpokenCommand::none);
    // cancel is not named in the config, so it still answers to its shipped phrase.
    EXPECT_EQ(commands.match("Отмена."), murmel::SpokenCommand::cancel);
}
