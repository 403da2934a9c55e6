/*
 * Reads the `profiles` list of config.yaml into Profile entries and picks one for an application.
 * The constructor walks the list, read_profile checks each mapping through read_text and
 * read_flag, and an entry with any problem is dropped with a message from at_line while the rest
 * keep their order. find tries each profile against every name of the application with glob_match,
 * which folds both sides' case before glob_folded compares bytes. settings_for starts from the
 * global config and lets the matching profile's set fields override it.
 */
#include "murmel/pipeline/profiles.h"

#include "murmel/pipeline/text.h"
#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

// UTF-8 continuation bytes look like 10xxxxxx; skipping them keeps `?` and a star's advance on
// whole characters.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

/// `pattern` and `name` already case-folded; `?` takes one whole UTF-8 character.
bool glob_folded(std::string_view pattern, std::string_view name) {
    // Backtracking to the last `*` is enough: a later star only ever needs the earlier one to
    // take more, never less.
    std::size_t p = 0, n = 0, star = std::string_view::npos, star_n = 0;
    // Example: pattern "a*c", name "abxc": 'a' matches, the star is saved with star_n=1, 'c' fails
    // on 'b' then on 'x' (the star takes one more character each time), then matches the last 'c',
    // and the pattern is used up, so true.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            for (++n; n < name.size() && is_continuation(name[n]);) ++n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            for (++star_n; star_n < name.size() && is_continuation(name[star_n]);) ++star_n;
            n = star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string at_line(std::uint32_t line) {
    return "config.yaml: " + (line ? "line " + std::to_string(line) + ": " : std::string()) + "profiles: ";
}

/// A text field into `into` (an empty text sets nothing); the problem when it is no text.
std::string read_text(const Value& v, std::optional<std::string>& into) {
    if (v.is_null()) return {};
    if (const auto* s = std::get_if<std::string>(&v.v)) {
        // An empty text leaves `into` unset, so the global setting applies as if the field were
        // left out.
        if (!s->empty()) into = *s;
        return {};
    }
    return describe_value(v) + " is not a text";
}

/// An on/off field into `into`; the problem when it is neither.
std::string read_flag(const Value& v, std::optional<bool>& into) {
    if (v.is_null()) return {};
    // The correction key is used only for its flag parsing; its runtime_error becomes this field's
    // problem.
    try {
        // The same words as the global flags (true/false, yes/no, on/off, 0 and 1).
        into = std::get<bool>(Config::read(Config::Key::correction, v).v);
        return {};
    } catch (const std::runtime_error&) {
        return describe_value(v) + " is not true or false";
    }
}

/// The profile an entry describes, or the problem that leaves it out.
std::optional<Profile> read_profile(const Value& entry, std::string& problem) {
    const auto* fields = std::get_if<Map>(&entry.v);
    if (!fields) {
        problem = describe_value(entry) + " is not a mapping of a profile's fields";
        return std::nullopt;
    }
    Profile p;
    p.line = entry.line;
    for (const auto& [name, value] : *fields) {
        std::string wrong;
        if (name == "match") {
            std::optional<std::string> match;
            wrong = read_text(value, match);
            // An empty or null match ends up "" and is refused after the loop.
            p.match = match.value_or("");
        } else if (name == "language") {
            wrong = read_text(value, p.language);
        } else if (name == "prompt") {
            wrong = read_text(value, p.prompt);
        } else if (name == "paste_keys") {
            wrong = read_text(value, p.paste_keys);
        } else if (name == "correction") {
            wrong = read_flag(value, p.correction);
        } else if (name == "submit") {
            wrong = read_flag(value, p.submit);
        } else if (name == "trailing_space") {
            wrong = read_flag(value, p.trailing_space);
        } else {
            wrong = "unknown field (match, language, correction, prompt, paste_keys, submit, trailing_space)";
        }
        // The first bad field drops the whole entry; its later fields are not checked.
        if (!wrong.empty()) {
            problem = name + ": " + wrong;
            return std::nullopt;
        }
    }
    if (p.match.empty()) {
        problem = "no match (a window class, app id or bundle id; * and ? as wildcards)";
        return std::nullopt;
    }
    return p;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view name) {
    return glob_folded(text::fold_case(pattern), text::fold_case(name));
}

Profiles::Profiles(const Value& list, std::vector<std::string>* problems) {
    const auto* entries = std::get_if<List>(&list.v);
    if (!entries) return;
    for (const Value& entry : *entries) {
        std::string problem;
        if (std::optional<Profile> p = read_profile(entry, problem)) {
            profiles_.push_back(std::move(*p));
        } else if (problems) {
            // An entry with no line of its own is reported at the list's line.
            problems->push_back(at_line(entry.line ? entry.line : list.line) + problem + "; skipped");
        }
    }
}

// Profile order decides, not name order. Empty names are skipped, so even a "*" profile never
// matches an application that could not be told.
const Profile* Profiles::find(const AppNames& app) const {
    for (const Profile& p : profiles_)
        for (const std::string& name : app)
            if (!name.empty() && glob_match(p.match, name)) return &p;
    return nullptr;
}

AppSettings Profiles::settings_for(const AppNames& app, const Config& config) const {
    AppSettings s;
    s.language = config.text(Config::Key::language);
    s.correction = config.on(Config::Key::correction);
    s.trailing_space = config.on(Config::Key::append_space);
    const Profile* p = find(app);
    // Without a match, prompt stays empty, submit false and paste_keys none: the AppSettings
    // defaults.
    if (!p) return s;
    if (p->language) s.language = p->language;
    if (p->correction) s.correction = *p->correction;
    if (p->prompt) s.prompt = *p->prompt;
    s.paste_keys = p->paste_keys;
    if (p->submit) s.submit = *p->submit;
    if (p->trailing_space) s.trailing_space = *p->trailing_space;
    return s;
}

}  // namespace murmel
