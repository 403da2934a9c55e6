/*
 * Loads config.yaml and dictionary.yaml into the Settings snapshot that SettingsStore publishes.
 * Dictionary text is parsed with DICTIONARY_YAML, and dictionary_file turns it into terms with
 * their spellings plus replace entries, collecting problems per entry instead of failing. reload
 * builds a new Settings from a copy of the current one, replacing only the parts whose file
 * loaded, and swaps the shared pointer under the mutex. snapshot hands out that pointer, and
 * set_config swaps in a copy with one key changed. A published Settings is never modified, so
 * readers holding an older snapshot keep it intact.
 */
#include "murmel/pipeline/settings.h"

#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "murmel/base/log.h"
#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

void add_spellings(std::vector<std::string>& into, const std::string& term, const Value& value);

// A null item adds nothing, and a repeated spelling is kept once, compared exactly; any other
// value that is not text is logged and skipped.
void add_spelling(std::vector<std::string>& into, const std::string& term, const Value& item) {
    if (item.is_null()) return;
    if (const auto* s = std::get_if<std::string>(&item.v)) {
        for (const auto& have : into)
            if (have == *s) return;
        into.push_back(*s);
        return;
    }
    log::warn("dictionary.yaml: %s: %s is not a spelling; skipped", term.c_str(),
              describe_value(item).c_str());
}

void add_spellings(std::vector<std::string>& into, const std::string& term, const Value& value) {
    if (const auto* list = std::get_if<List>(&value.v)) {
        for (const auto& item : *list) add_spelling(into, term, item);
    } else {
        add_spelling(into, term, value);  // a single spelling written without brackets
    }
}

// Terms and spellings are the user's words: they keep their spelling ("yes", "1.10"), and a term
// that stands twice (the add-word command appends) keeps all its entries.
constexpr YamlOptions DICTIONARY_YAML{.scalars_as_text = true, .keep_duplicate_keys = true};

/// The last entry named `key` of the top level (as for any repeated key), or nullptr.
const Value* section(const Value& doc, const std::string& key) {
    const Value* found = nullptr;
    for (const auto& [k, v] : std::get<Map>(doc.v))
        if (k == key) found = &v;
    return found;
}

bool is_empty_section(const Value* v) {
    // A missing section, null, an empty text or an empty list means no entries; an empty mapping
    // is not caught here but yields none when iterated.
    if (!v || v->is_null()) return true;
    if (const auto* s = std::get_if<std::string>(&v->v); s && s->empty()) return true;
    if (const auto* l = std::get_if<List>(&v->v); l && l->empty()) return true;
    return false;
}

std::string at_line(const std::filesystem::path& path, std::uint32_t line) {
    return path.filename().string() + (line ? ": line " + std::to_string(line) : std::string()) + ": ";
}

// Phrases are the user's words: an entry that cannot be one is named and left out, the others
// still count.
std::vector<Replacement> replace_entries(const Value* replace, const std::filesystem::path& path,
                                         std::vector<std::string>& problems) {
    std::vector<Replacement> entries;
    if (is_empty_section(replace)) return entries;
    if (!replace->is_map()) {
        problems.push_back(at_line(path, replace->line) + "replace is not a mapping of phrase to text; skipped");
        return entries;
    }
    for (const auto& [phrase, text] : std::get<Map>(replace->v)) {
        // A value without a line of its own is reported at the line of the replace section.
        const std::uint32_t line = text.line ? text.line : replace->line;
        if (const std::string problem = phrase_problem(phrase); !problem.empty()) {
            problems.push_back(at_line(path, line) + "replace: \"" + phrase + "\": " + problem + "; skipped");
        } else if (const auto* written = std::get_if<std::string>(&text.v)) {
            // Duplicate phrases are all passed on; the Replacements constructor keeps the first.
            entries.push_back({phrase, unescape_replacement(*written)});
        } else {
            problems.push_back(at_line(path, line) + "replace: \"" + phrase + "\": " + describe_value(text) +
                               " is not a text; skipped");
        }
    }
    return entries;
}

Dictionary dictionary_terms(const Value& doc, const std::filesystem::path& path) {
    if (doc.is_null()) return {};
    if (!doc.is_map()) throw std::runtime_error(path.string() + ": the top level is not a mapping");
    const Value* terms = section(doc, "terms");
    if (is_empty_section(terms)) return {};
    if (!terms->is_map())
        throw std::runtime_error(path.string() + ": terms is not a mapping of term to spellings");

    Dictionary dict;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& [term, spellings] : std::get<Map>(terms->v)) {
        // A repeated term merges into the entry of its first appearance and keeps that position:
        // "kube: [k8s]" then "kube: kubectl" gives one term with both spellings.
        auto [it, inserted] = index.emplace(term, dict.size());
        if (inserted) dict.emplace_back(term, std::vector<std::string>{});
        add_spellings(dict[it->second].second, term, spellings);
    }
    return dict;
}

DictionaryContents dictionary_file(const Value& doc, const std::filesystem::path& path) {
    DictionaryContents file;
    // Terms go first, so a top level that is not a mapping throws before replace is read; a null
    // document gives an empty dictionary with no replace entries.
    file.terms = dictionary_terms(doc, path);  // throws for a top level that is no mapping
    if (doc.is_map()) file.replace = replace_entries(section(doc, "replace"), path, file.problems);
    return file;
}

}  // namespace

Value load_config(const Paths& paths) {
    const auto path = paths.config_path();
    Value config = load_yaml_file(path);
    // Unlike the dictionary, an empty config file is an error.
    if (config.is_null()) throw std::runtime_error(path.string() + ": the file is empty");
    if (!config.is_map())
        throw std::runtime_error(path.string() + ": the top level is not a mapping of settings");
    return config;
}

Dictionary parse_dictionary(std::string_view text, const std::string& source) {
    // `source` names the text in parse errors and stands as the path in messages.
    return dictionary_terms(parse_yaml(text, source, DICTIONARY_YAML), source);
}

DictionaryContents parse_dictionary_contents(std::string_view text, const std::string& source) {
    return dictionary_file(parse_yaml(text, source, DICTIONARY_YAML), source);
}

Dictionary load_dictionary(const Paths& paths) {
    const auto path = paths.dictionary_path();
    return dictionary_terms(load_yaml_file(path, DICTIONARY_YAML), path);
}

void SettingsStore::reload() {
    // Each file that loads replaces its part; one that fails keeps the part it had.
    std::optional<Config> config;
    std::optional<DictionaryContents> dictionary;
    std::string problems;
    try {
        // Only std::runtime_error is caught, and its message is collected, so the dictionary is
        // still read when the config fails.
        config.emplace(load_config(paths_));  // the table checks every value here
    } catch (const std::runtime_error& e) {
        problems = e.what();
    }
    try {
        const auto path = paths_.dictionary_path();
        dictionary = dictionary_file(load_yaml_file(path, DICTIONARY_YAML), path);
        for (const auto& problem : dictionary->problems) log::warn("%s", problem.c_str());
    } catch (const std::runtime_error& e) {
        // The errors of both files are joined line by line into one message.
        problems += (problems.empty() ? "" : "\n") + std::string(e.what());
    }
    {
        std::lock_guard lock(mutex_);
        // The copy keeps every part whose file failed; the published object is never changed in
        // place.
        auto next = std::make_shared<Settings>(*current_);
        if (config) {
            std::vector<std::string> command_problems;
            next->commands = std::make_shared<const SpokenCommands>(
                command_phrases(config->mapping(Config::Key::commands), &command_problems));
            for (const auto& problem : command_problems) log::warn("%s", problem.c_str());
            std::vector<std::string> profile_problems;
            next->profiles =
                std::make_shared<const Profiles>(config->list(Config::Key::profiles), &profile_problems);
            for (const auto& problem : profile_problems) log::warn("%s", problem.c_str());
            next->config = std::move(*config);
        }
        if (dictionary) {
            next->dictionary = std::move(dictionary->terms);
            // Phrases are compiled once here, per snapshot, so applying them needs no lock.
            next->replacements = std::make_shared<const Replacements>(dictionary->replace);
        }
        current_ = std::move(next);
    }
    // The throw comes after publishing, so a file that did load is in effect even when reload
    // reports an error.
    if (!problems.empty()) throw std::runtime_error(problems);
}

std::shared_ptr<const Settings> SettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    // Returns a copy of the shared pointer: the caller's snapshot stays valid after later reloads
    // replace current_.
    return current_;
}

void SettingsStore::set_config(Config::Key key, const Value& value) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Settings>(*current_);
    next->config = next->config.with(key, value);
    // A profiles change also rebuilds the Profiles object, so it matches the new config list.
    if (key == Config::Key::profiles) next->profiles = std::make_shared<const Profiles>(next->config.list(key));
    current_ = std::move(next);
}

}  // namespace murmel
