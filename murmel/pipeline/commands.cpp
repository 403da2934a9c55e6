/*
 * Maps whole spoken utterances to commands. A fixed table ties each SpokenCommand to its config
 * name and history label; command_phrases reads the user's `commands` mapping into entries and
 * reports bad items in `problems` instead of failing. SpokenCommands merges those entries with the
 * shipped phrases, storing each in spoken_words form, and match compares a transcript's
 * spoken_words against them in order.
 */
#include "murmel/pipeline/commands.h"

#include <algorithm>
#include <array>

#include "murmel/pipeline/replacements.h"
#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

struct Named {
    SpokenCommand command;
    std::string_view name;
    std::string_view history;
};

// The only source of config names and history labels; none is absent, so it gets an empty name and
// empty history text.
constexpr std::array<Named, 3> NAMES = {{
    {SpokenCommand::cancel, "cancel", "отмена"},
    {SpokenCommand::newline, "newline", "новая строка"},
    {SpokenCommand::submit, "submit", "отправить"},
}};

const Named* named(SpokenCommand command) {
    for (const auto& n : NAMES)
        if (n.command == command) return &n;
    return nullptr;
}

std::string where(const Value& v) { return v.line ? "line " + std::to_string(v.line) + ": " : std::string(); }

void add_phrase(CommandPhrases& into, const std::string& name, const Value& item, std::vector<std::string>* problems) {
    const auto* phrase = std::get_if<std::string>(&item.v);
    std::string problem;
    if (!phrase)
        problem = describe_value(item) + " is not a phrase";
    else
        problem = phrase_problem(*phrase);
    // problem is empty only when phrase is non-null, so the dereference happens only for a text
    // item.
    if (problem.empty()) {
        into.phrases.push_back(*phrase);
    } else if (problems) {
        problems->push_back(where(item) + "commands: " + name + ": " + problem + "; skipped");
    }
}

}  // namespace

std::string_view command_name(SpokenCommand command) {
    const Named* n = named(command);
    return n ? n->name : std::string_view();
}

std::optional<SpokenCommand> command_named(std::string_view name) {
    for (const auto& n : NAMES)
        if (n.name == name) return n.command;
    return std::nullopt;
}

std::string command_history_text(SpokenCommand command) {
    const Named* n = named(command);
    return n ? "[команда: " + std::string(n->history) + "]" : std::string();
}

const std::vector<CommandPhrases>& shipped_command_phrases() {
    static const std::vector<CommandPhrases> shipped = {
        {SpokenCommand::cancel, {"отмена", "отмени", "cancel"}},
        {SpokenCommand::newline, {"новая строка", "new line"}},
        {SpokenCommand::submit, {"отправить", "отправь", "send"}},
    };
    return shipped;
}

std::vector<CommandPhrases> command_phrases(const Value& mapping, std::vector<std::string>* problems) {
    std::vector<CommandPhrases> out;
    if (mapping.is_null()) return out;
    const auto* map = std::get_if<Map>(&mapping.v);
    if (!map) {
        if (problems) problems->push_back(where(mapping) + "commands is not a mapping of command to phrases");
        return out;
    }
    for (const auto& [name, value] : *map) {
        const std::optional<SpokenCommand> command = command_named(name);
        // Unknown names are reported and skipped; they never become an entry.
        if (!command) {
            if (problems) problems->push_back(where(value) + "commands: no command is named \"" + name + "\"");
            continue;
        }
        CommandPhrases entry{*command, {}};
        if (const auto* list = std::get_if<List>(&value.v)) {
            for (const auto& item : *list) add_phrase(entry, name, item, problems);
        } else if (!value.is_null()) {
            add_phrase(entry, name, value, problems);  // one phrase written without brackets
        }
        // The entry is kept even when every phrase was rejected or the value was null, so the
        // command counts as named and its shipped phrases stay off.
        out.push_back(std::move(entry));
    }
    return out;
}

SpokenCommands::SpokenCommands(const std::vector<CommandPhrases>& user) {
    auto add = [this](const CommandPhrases& entry) {
        for (const auto& phrase : entry.phrases)
            if (std::string words = spoken_words(phrase); !words.empty())
                phrases_.emplace_back(std::move(words), entry.command);
    };
    // User entries go in first; match returns the first equal phrase, so a phrase given to two
    // commands goes to the user's command.
    for (const auto& entry : user) add(entry);
    for (const auto& entry : shipped_command_phrases()) {
        const bool replaced = std::any_of(user.begin(), user.end(),
                                          [&](const CommandPhrases& u) { return u.command == entry.command; });
        if (!replaced) add(entry);
    }
    // longest_ stays 0 when nothing is stored, and match then returns before using it.
    for (const auto& [words, command] : phrases_) longest_ = std::max(longest_, words.size());
}

SpokenCommand SpokenCommands::match(std::string_view text) const {
    if (phrases_.empty()) return SpokenCommand::none;
    const std::string words = spoken_words(text, longest_);  // a long dictation stops early
    for (const auto& [phrase, command] : phrases_)
        if (phrase == words) return command;
    return SpokenCommand::none;
}

}  // namespace murmel
