#include "murmel/pipeline/dictionary_edit.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/settings.h"
#include "murmel/pipeline/text.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Words that a YAML 1.1 or 1.2 loader turns into a truth value or null.
bool is_special_word(std::string_view s) {
    static constexpr std::array<std::string_view, 11> WORDS = {
        "y", "n", "yes", "no", "on", "off", "true", "false", "null", "~", ""};
    std::string lower(s);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::find(WORDS.begin(), WORDS.end(), lower) != WORDS.end();
}

bool needs_quotes(std::string_view s) {
    if (s.empty() || is_special_word(s)) return true;
    // Indicators at the start; a digit, sign or dot may start a number, a date or .inf/.nan.
    static constexpr std::string_view LEADING = "-?:,[]{}#&*!|>'\"%@`=<~+.\\";
    if (LEADING.find(s.front()) != std::string_view::npos || is_ascii_digit(s.front())) return true;
    // ": " and " #" change the structure; flow indicators end a plain scalar in a flow list.
    static constexpr std::string_view INSIDE = ":#,[]{}";
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (INSIDE.find(c) != std::string_view::npos || b < 0x20 || b == 0x7F) return true;
    }
    if (s.back() == ' ' || s.front() == ' ') return true;
    // Line breaks in YAML 1.1 (NEL, LS, PS) and the byte order mark.
    for (std::string_view seq : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF"})
        if (s.find(seq) != std::string_view::npos) return true;
    return false;
}

std::string double_quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        char buf[16];
        if (s[i] == '"' || s[i] == '\\') {
            out += '\\';
            out += s[i];
        } else if (s[i] == '\n') {
            out += "\\n";
        } else if (s[i] == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else if (s.substr(i).starts_with("\xC2\x85")) {
            out += "\\u0085";
            i += 1;
        } else if (s.substr(i).starts_with("\xE2\x80\xA8") || s.substr(i).starts_with("\xE2\x80\xA9") ||
                   s.substr(i).starts_with("\xEF\xBB\xBF")) {
            const char* code = s[i + 2] == '\xA8' ? "\\u2028" : s[i + 2] == '\xA9' ? "\\u2029" : "\\uFEFF";
            out += code;
            i += 2;
        } else {
            out += s[i];
        }
    }
    out += '"';
    return out;
}

std::string flow_entry(const std::string& indent, const std::string& term,
                       const std::vector<std::string>& spellings) {
    std::string line = indent + yaml_scalar(term) + ": [";
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        if (i > 0) line += ", ";
        line += yaml_scalar(spellings[i]);
    }
    return line + "]";
}

// A line holding nothing but white space or a comment.
bool is_blank_or_comment(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == '#';
}

// The spellings of one entry's value as strings (a list, a single text, or none).
void add_unique(std::vector<std::string>& out, const std::string& s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
}

void collect_spellings(const YAML::Node& value, std::vector<std::string>& out) {
    if (value.IsSequence()) {
        for (const auto& item : value)
            if (item.IsScalar()) add_unique(out, item.Scalar());
    } else if (value.IsScalar()) {
        add_unique(out, value.Scalar());
    }
}

YAML::Node parse(std::string_view text) {
    try {
        return YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
        throw std::runtime_error(std::string("dictionary.yaml cannot be read: ") + e.what());
    }
}

// The `terms` pairs of a parsed document, in file order (duplicates included).
std::vector<std::pair<YAML::Node, YAML::Node>> terms_entries(const YAML::Node& terms) {
    std::vector<std::pair<YAML::Node, YAML::Node>> entries;
    if (terms && terms.IsMap())
        for (auto it = terms.begin(); it != terms.end(); ++it) entries.emplace_back(it->first, it->second);
    return entries;
}

// The `terms` section; when the key stands twice, the last one counts, as for the loader.
YAML::Node find_terms(const YAML::Node& doc, YAML::Node* key_out) {
    YAML::Node found(YAML::NodeType::Undefined);
    if (!doc.IsMap()) return found;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it->first.IsScalar() && it->first.Scalar() == "terms") {
            if (key_out) *key_out = it->first;
            found = it->second;
        }
    }
    return found;
}

// The text after "terms:" that is a comment (with its leading white space), or "".
std::string trailing_comment(std::string_view rest) {
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (rest[i] == '#' && (i == 0 || rest[i - 1] == ' ' || rest[i - 1] == '\t'))
            return std::string(rest.substr(i == 0 ? 0 : rest.find_last_not_of(" \t", i - 1) + 1));
    return "";
}

// Checks that the edited text reads back with the word's spellings and every other term kept.
void verify(std::string_view edited, const std::string& term, const std::vector<std::string>& spellings,
            std::size_t expected_entries) {
    const YAML::Node doc = parse(edited);
    const auto entries = terms_entries(find_terms(doc, nullptr));
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.first.Scalar() == term; });
    bool ok = entries.size() == expected_entries && it != entries.end() && it->second.IsSequence();
    if (ok) {
        std::vector<std::string> read_back;
        for (const auto& item : it->second) read_back.push_back(item.IsScalar() ? item.Scalar() : "");
        ok = read_back == spellings;
    }
    if (!ok) throw std::runtime_error("dictionary.yaml: the new entry would not read back; file left as it was");
}

bool holds_all(const std::vector<std::string>* have, const std::vector<std::string>& wanted) {
    return have && std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
        return std::find(have->begin(), have->end(), w) != have->end();
    });
}

const std::vector<std::string>* spellings_in(const Dictionary& dict, const std::string& term) {
    for (const auto& [t, s] : dict)
        if (t == term) return &s;
    return nullptr;
}

// The program's own loader must read the edited text with the word added and every earlier term
// and spelling kept (it is stricter than the editing parser, e.g. on UTF-8).
void verify_with_loader(std::string_view edited, const Dictionary& before, const NewWord& word) {
    Dictionary after;
    try {
        after = parse_dictionary(edited, "dictionary.yaml");
    } catch (const std::runtime_error&) {
        throw std::runtime_error("dictionary.yaml: the new entry would not read back; file left as it was");
    }
    bool ok = holds_all(spellings_in(after, word.term), word.spellings);
    for (const auto& [term, spellings] : before) ok = ok && holds_all(spellings_in(after, term), spellings);
    if (!ok) throw std::runtime_error("dictionary.yaml: the edit would lose a term; file left as it was");
}

}  // namespace

std::optional<NewWord> parse_word_input(std::string_view input) {
    const std::size_t eq = input.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    NewWord word;
    word.term = text::trim(input.substr(0, eq));
    std::string_view rest = input.substr(eq + 1);
    while (true) {
        const std::size_t comma = rest.find(',');
        std::string part = text::trim(rest.substr(0, comma));
        if (!part.empty()) word.spellings.push_back(std::move(part));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (word.term.empty() || word.spellings.empty()) return std::nullopt;
    return word;
}

std::string yaml_scalar(std::string_view s) {
    return needs_quotes(s) ? double_quoted(s) : std::string(s);
}

std::string add_word_to_text(std::string_view text, const NewWord& word) {
    const bool crlf = text.find("\r\n") != std::string_view::npos;
    const Dictionary before = parse_dictionary(text, "dictionary.yaml");  // refuses what cannot load
    const YAML::Node doc = parse(text);
    if (doc && !doc.IsNull() && !doc.IsMap())
        throw std::runtime_error("dictionary.yaml: the top level is not a mapping");

    // Lines without their LF; a CR of a CR LF end stays on the line and is restored on output.
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos <= text.size();) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            if (pos < text.size()) lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    const std::string cr = crlf ? "\r" : "";

    YAML::Node terms_key;
    const YAML::Node terms = find_terms(doc, &terms_key);
    auto entries = terms_entries(terms);
    std::size_t expected_entries = entries.size() + 1;
    std::vector<std::string> spellings;

    if (!terms) {
        // No section yet: it goes at the end of the file.
        lines.push_back("terms:" + cr);
        for (const auto& s : word.spellings) add_unique(spellings, s);
        lines.push_back(flow_entry("  ", word.term, spellings) + cr);
    } else {
        const auto terms_line = static_cast<std::size_t>(terms_key.Mark().line);
        if (terms_key.Mark().column != 0 || terms_line >= lines.size())
            throw std::runtime_error("dictionary.yaml: terms is not a top-level block entry");
        if (terms.IsNull() || (terms.IsMap() && terms.size() == 0 && terms.Style() == YAML::EmitterStyle::Flow)) {
            // "terms:", "terms: null", "terms: ~" or "terms: {}": an empty block section.
            std::string& line = lines[terms_line];
            const bool had_cr = !line.empty() && line.back() == '\r';
            std::string_view rest = line;
            if (had_cr) rest.remove_suffix(1);
            rest = rest.substr(rest.find(':') + 1);
            line = "terms:" + trailing_comment(rest) + (had_cr ? "\r" : "");
        } else if (!terms.IsMap() || terms.Style() == YAML::EmitterStyle::Flow) {
            throw std::runtime_error("dictionary.yaml: terms is not a block mapping");
        }

        // The section runs until the next line that starts at column 0 with content.
        std::size_t section_end = terms_line + 1;
        while (section_end < lines.size()) {
            const std::string& l = lines[section_end];
            if (!l.empty() && l[0] != ' ' && l[0] != '\t' && !is_blank_or_comment(l)) break;
            ++section_end;
        }
        std::string indent = "  ";
        if (!entries.empty()) indent.assign(static_cast<std::size_t>(entries.front().first.Mark().column), ' ');

        auto last_content_before = [&](std::size_t from, std::size_t end) {
            std::size_t last = from;
            for (std::size_t i = from; i < end; ++i)
                if (!is_blank_or_comment(lines[i])) last = i;
            return last;
        };

        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e.first.Scalar() == word.term; });
        if (same == entries.end()) {
            for (const auto& s : word.spellings) add_unique(spellings, s);
            const std::size_t after = last_content_before(terms_line, section_end);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1),
                         flow_entry(indent, word.term, spellings) + cr);
        } else {
            // The term is there already: one entry with the old spellings, then the new ones.
            for (const auto& e : entries)
                if (e.first.Scalar() == word.term) collect_spellings(e.second, spellings);
            for (const auto& s : word.spellings) add_unique(spellings, s);
            expected_entries = entries.size();
            const auto first = static_cast<std::size_t>(same->first.Mark().line);
            const auto next = std::next(same);
            const std::size_t span_end =
                next == entries.end() ? last_content_before(first, section_end) + 1
                                      : static_cast<std::size_t>(next->first.Mark().line);
            // Keep comment lines inside the old entry, below the rewritten one.
            std::vector<std::string> replacement{flow_entry(indent, word.term, spellings) + cr};
            const std::size_t content_end = last_content_before(first, span_end) + 1;
            for (std::size_t i = first + 1; i < content_end; ++i)
                if (is_blank_or_comment(lines[i])) replacement.push_back(lines[i]);
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                        lines.begin() + static_cast<std::ptrdiff_t>(content_end));
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), replacement.begin(),
                         replacement.end());
        }
    }

    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    verify(out, word.term, spellings, expected_entries);
    verify_with_loader(out, before, word);
    return out;
}

void add_word_to_file(const fs::path& path, const NewWord& word) {
    std::error_code ec;
    const std::string text = fs::exists(path, ec) ? read_text_file(path) : std::string();
    write_file_atomically(path, add_word_to_text(text, word));
}

}  // namespace murmel
