#pragma once
// Whole-utterance commands: a dictation that is nothing but a command's phrase ("Отмена.") runs
// the command instead of being pasted. The phrase must be the whole cleaned transcript, compared
// as spoken_words (case and punctuation ignored); inside a longer dictation it is ordinary text.
//
// Immutable once built: any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "murmel/pipeline/value.h"

namespace murmel {

enum class SpokenCommand {
    none,     ///< an ordinary dictation
    cancel,   ///< nothing is pasted
    newline,  ///< a line break is pasted
    submit,   ///< the Enter key is pressed
};

/// A command and the phrases that say it.
struct CommandPhrases {
    SpokenCommand command = SpokenCommand::none;
    std::vector<std::string> phrases;
    friend bool operator==(const CommandPhrases&, const CommandPhrases&) = default;
};

/// The name a command has in config.yaml ("cancel", "newline", "submit"); "" for none.
std::string_view command_name(SpokenCommand command);
/// The command of a config.yaml name, or none when no command has it.
std::optional<SpokenCommand> command_named(std::string_view name);
/// What the history keeps as the final text of a command: "[команда: отмена]".
std::string command_history_text(SpokenCommand command);
/// The phrases every command has unless the user's `commands` names it.
const std::vector<CommandPhrases>& shipped_command_phrases();

/// The `commands` mapping (command name -> a list of phrases, or one phrase) as entries; unknown
/// names, phrases with a phrase_problem and values that are not text are left out and named in
/// `problems`. A null value gives no entries.
std::vector<CommandPhrases> command_phrases(const Value& mapping, std::vector<std::string>* problems = nullptr);

class SpokenCommands {
public:
    /// The shipped phrases.
    SpokenCommands() : SpokenCommands(std::vector<CommandPhrases>{}) {}
    /// The shipped phrases, except that each command `user` names has the user's phrases instead
    /// (an empty list turns it off).
    explicit SpokenCommands(const std::vector<CommandPhrases>& user);

    /// The command whose phrase the whole text is, or SpokenCommand::none.
    SpokenCommand match(std::string_view text) const;

private:
    std::vector<std::pair<std::string, SpokenCommand>> phrases_;  ///< spoken_words form
    std::size_t longest_ = 0;                                      ///< bytes of the longest phrase
};

}  // namespace murmel
