#include "murmel/pipeline/settings.h"

#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "murmel/base/log.h"
#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

void add_spellings(std::vector<std::string>& into, const std::string& term, const Value& value);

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

Dictionary dictionary_terms(const Value& doc, const std::filesystem::path& path) {
    if (doc.is_null()) return {};
    if (!doc.is_map()) throw std::runtime_error(path.string() + ": the top level is not a mapping");
    const Value* terms = nullptr;
    for (const auto& [k, v] : std::get<Map>(doc.v))
        if (k == "terms") terms = &v;  // the last one, as for any repeated key
    if (!terms || terms->is_null()) return {};
    if (const auto* s = std::get_if<std::string>(&terms->v); s && s->empty()) return {};
    if (const auto* l = std::get_if<List>(&terms->v); l && l->empty()) return {};
    if (!terms->is_map())
        throw std::runtime_error(path.string() + ": terms is not a mapping of term to spellings");

    Dictionary dict;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& [term, spellings] : std::get<Map>(terms->v)) {
        auto [it, inserted] = index.emplace(term, dict.size());
        if (inserted) dict.emplace_back(term, std::vector<std::string>{});
        add_spellings(dict[it->second].second, term, spellings);
    }
    return dict;
}

}  // namespace

Value load_config(const Paths& paths) {
    const auto path = paths.config_path();
    Value config = load_yaml_file(path);
    if (config.is_null()) throw std::runtime_error(path.string() + ": the file is empty");
    if (!config.is_map())
        throw std::runtime_error(path.string() + ": the top level is not a mapping of settings");
    return config;
}

Dictionary parse_dictionary(std::string_view text, const std::string& source) {
    return dictionary_terms(parse_yaml(text, source, DICTIONARY_YAML), source);
}

Dictionary load_dictionary(const Paths& paths) {
    const auto path = paths.dictionary_path();
    return dictionary_terms(load_yaml_file(path, DICTIONARY_YAML), path);
}

void SettingsStore::reload() {
    // Each file that loads replaces its part; one that fails keeps the part it had.
    std::optional<Config> config;
    std::optional<Dictionary> dictionary;
    std::string problems;
    try {
        config.emplace(load_config(paths_));  // the table checks every value here
    } catch (const std::runtime_error& e) {
        problems = e.what();
    }
    try {
        dictionary = load_dictionary(paths_);
    } catch (const std::runtime_error& e) {
        problems += (problems.empty() ? "" : "\n") + std::string(e.what());
    }
    {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<Settings>(*current_);
        if (config) next->config = std::move(*config);
        if (dictionary) next->dictionary = std::move(*dictionary);
        current_ = std::move(next);
    }
    if (!problems.empty()) throw std::runtime_error(problems);
}

std::shared_ptr<const Settings> SettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void SettingsStore::set_config(Config::Key key, const Value& value) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Settings>(*current_);
    next->config = next->config.with(key, value);
    current_ = std::move(next);
}

}  // namespace murmel
