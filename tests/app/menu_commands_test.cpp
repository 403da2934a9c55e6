/*
 * Tests MenuCommands against a temporary config.yaml and dictionary.yaml, with seams that log
 * every effect in call order: setting change, reload, notice, alert, restart, copy. Menu choices
 * must update the running settings through set_setting and rewrite only the matching line of
 * config.yaml, keeping comments and spacing. The choice must also survive a fresh load_config, as
 * at a restart. A hotkey change alerts and restarts, and a failed write is reported instead of
 * restarting. add_word parses the prompt's answer, appends the term, reloads and notifies,
 * including when the reload fails.
 */
#include "murmel/app/menu_commands.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>

#include "murmel/pipeline/config_edit.h"
#include "murmel/texts/texts.h"
#include "murmel/pipeline/pipeline.h"

namespace fs = std::filesystem;
using namespace murmel;

namespace {

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing "# LLM" lets the tests check that a rewrite keeps comments.
        std::ofstream(dir / "config.yaml") << "hotkey: right_opt_shift\ncorrection: true  # LLM\n";
        std::ofstream(dir / "dictionary.yaml") << "terms:\n  Docker: [докер]\n";
    }

    MenuCommandSeams seams() {
        MenuCommandSeams s;
        s.config_path = dir / "config.yaml";
        s.dictionary_path = dir / "dictionary.yaml";
        // Logs the key's name and keeps the value, so tests see both the order of changes and what
        // changed.
        s.set_setting = [this](Config::Key key, const Value& v) {
            log.push_back("set " + std::string(Config::entry(key).name));
            settings.emplace_back(Config::entry(key).name, v);
        };
        // Reads the dictionary's term names in file order as a reload would, or throws when
        // reload_fails is set.
        s.reload = [this] {
            log.push_back("reload");
            if (reload_fails) throw std::runtime_error("dictionary.yaml: bad");
            reloaded_terms.clear();
            const YAML::Node terms = YAML::LoadFile((dir / "dictionary.yaml").string())["terms"];
            for (auto it = terms.begin(); it != terms.end(); ++it) reloaded_terms.push_back(it->first.as<std::string>());
        };
        s.notify = [this](const std::string& t) { log.push_back("notify " + t); };
        // Records each prompt and returns answer as given; no value stands for a cancelled prompt.
        s.ask_text = [this](const TextPrompt& p) {
            prompts.push_back(p);
            return answer;
        };
        s.alert = [this](const std::string& title, const std::string& text) {
            log.push_back("alert " + title + " | " + text);
        };
        s.restart = [this] { log.push_back("restart"); };
        s.copy_text = [this](const std::string& t) { log.push_back("copy " + t); };
        return s;
    }
    std::string config() { return read_text_file(dir / "config.yaml"); }
    std::string dictionary() { return read_text_file(dir / "dictionary.yaml"); }

    murmel::testing::TempDir tmp;
    fs::path dir = tmp.path();
    std::vector<std::string> log;
    std::vector<std::pair<std::string, Value>> settings;
    std::vector<std::string> reloaded_terms;
    std::vector<TextPrompt> prompts;
    std::optional<std::string> answer;
    bool reload_fails = false;
};

TEST_F(Commands, ToggleCorrectionChangesMemoryAndTheLine) {
    MenuCommands commands(seams());
    commands.toggle_correction(false);
    // Only the value changes; the spacing and "# LLM" stay.
    EXPECT_EQ(config(), "hotkey: right_opt_shift\ncorrection: false  # LLM\n");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0], (std::pair<std::string, Value>{"correction", Value(false)}));
}

TEST_F(Commands, SetHotkeyRewritesAlertsAndRestartsEvenForTheCurrentKind) {
    MenuCommands commands(seams());
    // Choosing the kind already set still writes, alerts and restarts.
    commands.set_hotkey(HotkeyKind::right_opt_shift);
    EXPECT_EQ(log, (std::vector<std::string>{"set hotkey",
                                             "alert Voxlet | Горячая клавиша: " +
                                                 std::string(texts::HOTKEY_RIGHT_OPT_SHIFT) +
                                                 ".\nПерезапускаю, чтобы применить.",
                                             "restart"}));
    log.clear();
    commands.set_hotkey(HotkeyKind::fn_shift);
    EXPECT_EQ(config(), "hotkey: fn_shift\ncorrection: true  # LLM\n");
    // log[0] is "set hotkey", so the alert is the second entry and the restart the third.
    EXPECT_EQ(log.at(1), "alert Voxlet | Горячая клавиша: 🌐 Fn + Shift (клавиатура Mac).\nПерезапускаю, чтобы применить.");
    EXPECT_EQ(log.at(2), "restart");
}

// What the menu writes is what the next start reads: the file is loaded afresh, as at a restart.
TEST_F(Commands, MenuChoicesHoldAfterARestart) {
    struct Case {
        const char* name;
        std::string file;
        bool hotkey;  // false: correction toggled
        std::string expected_file;
    };
    const Case cases[] = {
        {"correction: no toggled on", "correction: no   # LLM\n", false, "correction: true   # LLM\n"},
        {"correction: off toggled on", "hotkey: fn_shift\ncorrection: off\n", false,
         "hotkey: fn_shift\ncorrection: true\n"},
        {"no hotkey line: appended", "# my settings\ncorrection: true", true,
         "# my settings\ncorrection: true\nhotkey: right_option\n"},
        {"hotkey in quotes", "hotkey: 'fn_shift' # mine\n", true, "hotkey: right_option # mine\n"},
        {"hotkey without a value", "hotkey:\ncorrection: true\n", true, "hotkey: right_option\ncorrection: true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        murmel::testing::write_file(dir / "config.yaml", c.file);
        log.clear();
        MenuCommands commands(seams());
        if (c.hotkey) {
            commands.set_hotkey(HotkeyKind::right_option);
            EXPECT_EQ(log.back(), "restart");
        } else {
            commands.toggle_correction(true);
        }
        EXPECT_EQ(config(), c.expected_file);
        Paths paths;
        paths.data_dir = dir;
        // Loads the folder as a real start would, so the test sees what the next run reads.
        const Config restarted(load_config(paths));
        if (c.hotkey) EXPECT_EQ(restarted.hotkey(), HotkeyKind::right_option);
        else EXPECT_TRUE(restarted.on(Config::Key::correction));
    }
    // "correction: yes" switched off becomes false.
    murmel::testing::write_file(dir / "config.yaml", "correction: yes\n");
    MenuCommands(seams()).toggle_correction(false);
    EXPECT_EQ(config(), "correction: false\n");
}

TEST_F(Commands, ImmediateChoicesApplyAndHoldAfterARestart) {
    MenuCommands commands(seams());
    commands.choose(Config::Key::microphone, Value("Monitor of Speakers: «USB» #2"));
    commands.choose(Config::Key::pause_media, Value(true));
    EXPECT_EQ(settings, (std::vector<std::pair<std::string, Value>>{
                            {"microphone", Value("Monitor of Speakers: «USB» #2")}, {"pause_media", Value(true)}}));
    Paths paths;
    paths.data_dir = dir;
    const Config restarted(load_config(paths));
    EXPECT_EQ(restarted.text(Config::Key::microphone), "Monitor of Speakers: «USB» #2");
    EXPECT_TRUE(restarted.on(Config::Key::pause_media));
    // Back to the default input: the line stays, without a value.
    commands.choose(Config::Key::microphone, Value(""));
    EXPECT_EQ(Config(load_config(paths)).text(Config::Key::microphone), std::nullopt);
    EXPECT_NE(config().find("\nmicrophone:\n"), std::string::npos) << config();
    EXPECT_EQ(log, (std::vector<std::string>{"set microphone", "set pause_media", "set microphone"}));
}

TEST_F(Commands, AnUnwritableConfigIsShownAndDoesNotRestart) {
    const std::string before = config();
    // Read-only permissions make every write fail.
    fs::permissions(dir / "config.yaml", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    MenuCommands commands(seams());
    commands.set_hotkey(HotkeyKind::fn_shift);
    // A hotkey that cannot be written is neither set nor restarted: the alert is the only effect.
    ASSERT_EQ(log.size(), 1u);  // not set in memory, no restart
    EXPECT_EQ(log[0], "alert Voxlet: настройка не сохранена | Не удалось записать выбор в config.yaml: файл " +
                          (dir / "config.yaml").string() + " только для чтения.\nГорячая клавиша прежняя, перезапуска не будет.");
    EXPECT_EQ(config(), before);

    // The correction holds in memory until the next start, and the user is told it was not saved.
    log.clear();
    // Unlike the hotkey, correction and microphone apply in memory first, then warn that the
    // choice was not saved.
    commands.toggle_correction(false);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "set correction");
    EXPECT_TRUE(log[1].starts_with("alert Voxlet: настройка не сохранена | Не удалось записать выбор в config.yaml: "))
        << log[1];
    EXPECT_EQ(config(), before);
    // So does a chosen microphone.
    log.clear();
    commands.choose(Config::Key::microphone, Value("USB Mic"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "set microphone");
    EXPECT_TRUE(log[1].ends_with("только для чтения.\nДо перезапуска выбор действует, после — прежний.")) << log[1];
    EXPECT_EQ(config(), before);

    // A missing file: the cause names it.
    fs::remove(dir / "config.yaml");
    log.clear();
    commands.set_hotkey(HotkeyKind::fn_shift);
    ASSERT_EQ(log.size(), 1u);
    // With the file gone, the reason says it cannot be read and names the path.
    EXPECT_NE(log[0].find("не читается файл " + (dir / "config.yaml").string() + " ("), std::string::npos) << log[0];
}

TEST_F(Commands, AddWordAppendsReloadsAndNotifies) {
    // The name before "=" becomes the term, and the comma-separated words after it become its
    // variants.
    answer = "Vercel = версель, версел";
    MenuCommands commands(seams());
    commands.add_word();
    const TextPrompt& p = prompts.at(0);
    EXPECT_EQ(p.title, "Добавить слово в словарь");
    EXPECT_EQ(p.message, "Формат: Правильное = кривой1, кривой2\nНапример: Vercel = версель, версел");
    EXPECT_EQ(p.default_text, "");
    EXPECT_EQ(p.ok_label, "Добавить");
    EXPECT_EQ(p.cancel_label, "Отмена");
    EXPECT_EQ(p.field_width, 320);
    EXPECT_EQ(p.field_height, 24);
    // The new term is appended in flow style after the existing entries, which stay untouched.
    EXPECT_EQ(dictionary(), "terms:\n  Docker: [докер]\n  Vercel: [версель, версел]\n");
    EXPECT_EQ(reloaded_terms, (std::vector<std::string>{"Docker", "Vercel"}));
    // The reload runs before the notice.
    EXPECT_EQ(log, (std::vector<std::string>{"reload", "notify Добавлено: Vercel"}));
}

TEST_F(Commands, AddWordThenThePipelineUsesTheTerm) {
    Paths paths;
    paths.data_dir = dir;
    paths.secrets_path = dir / "no-secrets.env";
    // A real Pipeline reading the same folder, with a secrets file that does not exist.
    Pipeline pipeline(paths);
    MenuCommandSeams s = seams();
    s.reload = [&] { pipeline.reload(); };
    answer = "Vercel = версель, версел";
    MenuCommands(std::move(s)).add_word();
    EXPECT_EQ(pipeline.settings()->dictionary,
              (Dictionary{{"Docker", {"докер"}}, {"Vercel", {"версель", "версел"}}}));
}

TEST_F(Commands, AddWordWithNothingToAddLeavesEverythingAlone) {
    // A cancelled prompt, a name without "=", and variants that are all empty: none of them
    // changes the dictionary or logs anything.
    for (std::optional<std::string> input : {std::optional<std::string>(), std::optional<std::string>("Vercel"),
                                             std::optional<std::string>("Vercel = , ,")}) {
        answer = input;
        MenuCommands(seams()).add_word();
    }
    EXPECT_EQ(dictionary(), "terms:\n  Docker: [докер]\n");
    EXPECT_TRUE(log.empty());
}

TEST_F(Commands, AddWordWhoseReloadFailsSaysSo) {
    answer = "Vercel = версель";
    reload_fails = true;
    MenuCommands(seams()).add_word();
    // The term stays added; the notice appends the reload's error.
    EXPECT_EQ(
        log,
        (std::vector<std::string>{
            "reload",
            "notify Добавлено: Vercel\nНастройки не перечитаны, действуют прежние: dictionary.yaml: bad"}));
}

// config.yaml edited by hand while the program runs: the word is added and used, the settings the
// program runs with stay, and the notice names what the table refused.
TEST_F(Commands, AddWordWithARefusedSettingKeepsThePreviousSettings) {
    Paths paths;
    paths.data_dir = dir;
    paths.secrets_path = dir / "no-secrets.env";
    Pipeline pipeline(paths);
    const Config before = pipeline.settings()->config;
    // 7200 is outside the allowed range, so the reload refuses this config.
    murmel::testing::write_file(dir / "config.yaml", "hotkey: fn_shift\nmax_record_seconds: 7200\n");
    MenuCommandSeams s = seams();
    s.reload = [&] { pipeline.reload(); };
    answer = "Vercel = версель";
    MenuCommands(std::move(s)).add_word();
    // The refused config leaves the running settings as they were, while the dictionary is reread
    // with the new term.
    EXPECT_EQ(pipeline.settings()->config, before);
    EXPECT_EQ(pipeline.settings()->dictionary, (Dictionary{{"Docker", {"докер"}}, {"Vercel", {"версель"}}}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "notify Добавлено: Vercel\nНастройки не перечитаны, действуют прежние: "
                       "config.yaml: max_record_seconds: «7200» — допустимо от 1 до 3600"}));
}

TEST_F(Commands, CopyLast) {
    MenuCommands commands(seams());
    // With no last text, nothing is copied and nothing is shown.
    commands.copy_last(std::nullopt);
    EXPECT_TRUE(log.empty());
    commands.copy_last("Привет, мир");
    EXPECT_EQ(log, (std::vector<std::string>{"copy Привет, мир", "notify " + std::string(texts::LAST_COPIED)}));
    // The notice names the paste shortcut of the current OS.
    EXPECT_NE(std::string(texts::LAST_COPIED).find(texts::per_os("Ctrl+V", "Cmd+V")), std::string::npos);
}

}  // namespace
