#include "murmel/pipeline/settings.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

/// One line on standard error per distinct (key, value) that has the wrong kind: readers run at
/// every use, and the log should not fill with the same complaint.
void report_wrong_kind(const std::string& key, const Value& value, const std::string& expected,
                       const std::string& fallback) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::string line =
        "config.yaml: " + key + ": " + describe_value(value) + " is not " + expected + "; using " + fallback;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(line).second) return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string describe_default(bool b) { return b ? "true" : "false"; }

void add_spellings(std::vector<std::string>& into, const std::string& term, const Value& value);

void add_spelling(std::vector<std::string>& into, const std::string& term, const Value& item) {
    if (item.is_null()) return;
    if (const auto* s = std::get_if<std::string>(&item.v)) {
        for (const auto& have : into)
            if (have == *s) return;
        into.push_back(*s);
        return;
    }
    std::fprintf(stderr, "dictionary.yaml: %s: %s is not a spelling; skipped\n", term.c_str(),
                 describe_value(item).c_str());
}

void add_spellings(std::vector<std::string>& into, const std::string& term, const Value& value) {
    if (const auto* list = std::get_if<List>(&value.v)) {
        for (const auto& item : *list) add_spelling(into, term, item);
    } else {
        add_spelling(into, term, value);  // a single spelling written without brackets
    }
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

namespace {

// Terms and spellings are the user's words: they keep their spelling ("yes", "1.10"), and a term
// that stands twice (the add-word command appends) keeps all its entries.
constexpr YamlOptions DICTIONARY_YAML{.scalars_as_text = true, .keep_duplicate_keys = true};

Dictionary dictionary_terms(const Value& doc, const std::filesystem::path& path);

}  // namespace

Dictionary parse_dictionary(std::string_view text, const std::string& source) {
    return dictionary_terms(parse_yaml(text, source, DICTIONARY_YAML), source);
}

Dictionary load_dictionary(const Paths& paths) {
    const auto path = paths.dictionary_path();
    return dictionary_terms(load_yaml_file(path, DICTIONARY_YAML), path);
}

namespace {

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

bool setting_on(const Value& config, const std::string& key, bool def) {
    const Value* v = config.find(key);
    if (!v) return def;
    if (v->is_null()) return false;
    if (const auto* b = std::get_if<bool>(&v->v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v->v); i && (*i == 0 || *i == 1)) return *i == 1;
    report_wrong_kind(key, *v, "on or off", describe_default(def));
    return def;
}

std::int64_t setting_int(const Value& config, const std::string& key, std::int64_t def) {
    const Value* v = config.find(key);
    if (!v) return def;
    if (const auto* i = std::get_if<std::int64_t>(&v->v)) return *i;
    if (const auto* d = std::get_if<double>(&v->v); d && std::isfinite(*d) && std::fabs(*d) < 9.2e18)
        return static_cast<std::int64_t>(*d);
    report_wrong_kind(key, *v, "a number", std::to_string(def));
    return def;
}

double setting_number(const Value& config, const std::string& key, double def) {
    const Value* v = config.find(key);
    if (!v) return def;
    if (const auto* i = std::get_if<std::int64_t>(&v->v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v->v); d && !std::isnan(*d)) return *d;
    report_wrong_kind(key, *v, "a number", describe_value(Value(def)));
    return def;
}

std::optional<std::string> setting_text(const Value& config, const std::string& key,
                                        std::optional<std::string> def) {
    const Value* v = config.find(key);
    if (!v) return def;
    if (v->is_null()) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&v->v)) return *s;
    report_wrong_kind(key, *v, "text", def ? describe_value(Value(*def)) : "none");
    return def;
}

void SettingsStore::reload() {
    Value config = load_config(paths_);
    {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<Settings>(*current_);
        next->config = std::move(config);
        current_ = std::move(next);
    }
    Dictionary dictionary = load_dictionary(paths_);
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Settings>(*current_);
    next->dictionary = std::move(dictionary);
    current_ = std::move(next);
}

std::shared_ptr<const Settings> SettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void SettingsStore::set_config(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Settings>(*current_);
    if (!next->config.is_map()) next->config = Map{};
    auto& map = std::get<Map>(next->config.v);
    bool found = false;
    for (auto& [k, v] : map)
        if (k == key) {
            v = value;
            found = true;
        }
    if (!found) map.emplace_back(key, std::move(value));
    current_ = std::move(next);
}

}  // namespace murmel
