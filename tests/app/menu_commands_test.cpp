#include "murmel/app/menu_commands.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>

#include "murmel/app/config_edit.h"
#include "murmel/pipeline/pipeline.h"

namespace fs = std::filesystem;
using namespace murmel;

namespace {

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir / "config.yaml") << "hotkey: right_opt_shift\ncorrection: true  # LLM\n";
        std::ofstream(dir / "dictionary.yaml") << "terms:\n  Docker: [докер]\n";
    }

    MenuCommandSeams seams() {
        MenuCommandSeams s;
        s.config_path = dir / "config.yaml";
        s.dictionary_path = dir / "dictionary.yaml";
        s.set_setting = [this](const std::string& key, Value v) {
            log.push_back("set " + key);
            settings.emplace_back(key, std::move(v));
        };
        s.reload = [this] {
            log.push_back("reload");
            if (reload_fails) throw std::runtime_error("dictionary.yaml: bad");
            reloaded_terms.clear();
            const YAML::Node terms = YAML::LoadFile((dir / "dictionary.yaml").string())["terms"];
            for (auto it = terms.begin(); it != terms.end(); ++it) reloaded_terms.push_back(it->first.as<std::string>());
        };
        s.notify = [this](const std::string& t) { log.push_back("notify " + t); };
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
    EXPECT_EQ(config(), "hotkey: right_opt_shift\ncorrection: false  # LLM\n");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0], (std::pair<std::string, Value>{"correction", Value(false)}));
}

TEST_F(Commands, SetHotkeyRewritesAlertsAndRestartsEvenForTheCurrentKind) {
    MenuCommands commands(seams());
    commands.set_hotkey("right_opt_shift");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "set hotkey",
                       "alert Voxlet | Горячая клавиша: Правые Option + Shift.\nПерезапускаю, чтобы применить.",
                       "restart"}));
    log.clear();
    commands.set_hotkey("fn_shift");
    EXPECT_EQ(config(), "hotkey: fn_shift\ncorrection: true  # LLM\n");
    EXPECT_EQ(log.at(1), "alert Voxlet | Горячая клавиша: 🌐 Fn + Shift (клавиатура Mac).\nПерезапускаю, чтобы применить.");
    EXPECT_EQ(log.at(2), "restart");
}

TEST_F(Commands, SetHotkeyWithoutAReadableConfigNeitherAlertsNorRestarts) {
    fs::remove(dir / "config.yaml");
    MenuCommands commands(seams());
    EXPECT_THROW(commands.set_hotkey("fn_shift"), std::runtime_error);
    EXPECT_EQ(log, std::vector<std::string>{"set hotkey"});
}

TEST_F(Commands, AddWordAppendsReloadsAndNotifies) {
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
    EXPECT_EQ(dictionary(), "terms:\n  Docker: [докер]\n  Vercel: [версель, версел]\n");
    EXPECT_EQ(reloaded_terms, (std::vector<std::string>{"Docker", "Vercel"}));
    EXPECT_EQ(log, (std::vector<std::string>{"reload", "notify Добавлено: Vercel"}));
}

TEST_F(Commands, AddWordThenThePipelineUsesTheTerm) {
    Paths paths;
    paths.data_dir = dir;
    paths.secrets_path = dir / "no-secrets.env";
    Pipeline pipeline(paths);
    MenuCommandSeams s = seams();
    s.reload = [&] { pipeline.reload(); };
    answer = "Vercel = версель, версел";
    MenuCommands(std::move(s)).add_word();
    EXPECT_EQ(pipeline.settings()->dictionary,
              (Dictionary{{"Docker", {"докер"}}, {"Vercel", {"версель", "версел"}}}));
}

TEST_F(Commands, AddWordWithNothingToAddLeavesEverythingAlone) {
    for (std::optional<std::string> input : {std::optional<std::string>(), std::optional<std::string>("Vercel"),
                                             std::optional<std::string>("Vercel = , ,")}) {
        answer = input;
        MenuCommands(seams()).add_word();
    }
    EXPECT_EQ(dictionary(), "terms:\n  Docker: [докер]\n");
    EXPECT_TRUE(log.empty());
}

TEST_F(Commands, AddWordWhoseReloadFailsDoesNotNotify) {
    answer = "Vercel = версель";
    reload_fails = true;
    EXPECT_THROW(MenuCommands(seams()).add_word(), std::runtime_error);
    EXPECT_EQ(log, std::vector<std::string>{"reload"});
}

TEST_F(Commands, CopyLast) {
    MenuCommands commands(seams());
    commands.copy_last(std::nullopt);
    EXPECT_TRUE(log.empty());
    commands.copy_last("Привет, мир");
    EXPECT_EQ(log, (std::vector<std::string>{"copy Привет, мир",
                                             "notify Последняя диктовка — в буфере, жми Cmd+V"}));
}

}  // namespace
