// Whole-utterance commands: which transcripts are a command, and the user's `commands` mapping.

#include "murmel/pipeline/commands.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

using C = SpokenCommand;

TEST(SpokenCommands, OnlyTheWholeTranscriptIsACommand) {
    const SpokenCommands shipped;
    const std::vector<std::pair<std::string, C>> cases = {
        {"Отмена.", C::cancel},
        {"отмени", C::cancel},
        {"  CANCEL!  ", C::cancel},
        {"Новая строка.", C::newline},
        {"Новая, строка…", C::newline},
        {"new line", C::newline},
        {"Отправь!", C::submit},
        {"Отправить.", C::submit},
        {"Send.", C::submit},
        {"", C::none},
        {"...", C::none},
        {"Отмена отмена.", C::none},
        {"Отправь письмо.", C::none},
        {"Первая строка, новая строка. Вторая строка.", C::none},
        {"новаястрока", C::none},
        {"Новая строка новая строка новая строка.", C::none},  // longer than any phrase
        {"отменa", C::none},  // a Latin "a": not the same word
    };
    for (const auto& [text, command] : cases) EXPECT_EQ(shipped.match(text), command) << text;
}

TEST(SpokenCommands, TheUsersMappingReplacesTheCommandsItNames) {
    std::vector<std::string> problems;
    const Value config = parse_yaml(
        "commands:\n"
        "  cancel: [стоп, забудь это, \"?\", 5]\n"
        "  submit: []\n"
        "  newline: дальше\n"
        "  undo: [назад]\n",
        "config.yaml");
    const auto entries = command_phrases(*config.find("commands"), &problems);
    ASSERT_EQ(entries.size(), 3u);
    const SpokenCommands commands(entries);
    const std::vector<std::pair<std::string, C>> cases = {
        {"Стоп.", C::cancel},     {"Забудь это!", C::cancel}, {"Отмена.", C::none},
        {"Дальше.", C::newline},  {"Новая строка.", C::none}, {"Отправь.", C::none},
        {"Send.", C::none},       {"Назад.", C::none},
    };
    for (const auto& [text, command] : cases) EXPECT_EQ(commands.match(text), command) << text;
    EXPECT_THAT(problems, ::testing::ElementsAre(::testing::HasSubstr("line 2: commands: cancel: фраза"),
                                                 ::testing::HasSubstr("line 2: commands: cancel: 5 is not a phrase"),
                                                 ::testing::HasSubstr("line 5: commands: no command is named \"undo\"")));

    // Commands the user does not name keep the shipped phrases.
    const SpokenCommands only_cancel(std::vector<CommandPhrases>{{C::cancel, {"стоп"}}});
    EXPECT_EQ(only_cancel.match("Отправь."), C::submit);
    EXPECT_EQ(only_cancel.match("Отмена."), C::none);
}

TEST(SpokenCommands, NamesAndHistoryTexts) {
    for (const C c : {C::cancel, C::newline, C::submit}) {
        EXPECT_EQ(command_named(command_name(c)), c);
        EXPECT_THAT(command_history_text(c), ::testing::StartsWith("[команда: "));
    }
    EXPECT_EQ(command_named("none"), std::nullopt);
    EXPECT_EQ(command_history_text(C::none), "");
}

}  // namespace
}  // namespace murmel
