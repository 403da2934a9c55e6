#include "murmel/pipeline/config_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "murmel/base/files.h"
#include "murmel/texts/texts.h"
#include "murmel/pipeline/text.h"
#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

// Applies `edit_line` to every line of LF-separated text (the final line may lack its LF).
template <class EditLine>
std::string for_each_line(std::string_view text, EditLine&& edit_line) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        out += edit_line(line);
        if (end == std::string_view::npos) break;
        out += '\n';
        pos = end + 1;
    }
    return out;
}

// One line of `name: value  # comment` split where the value starts and ends (offsets into the
// line); none when the line does not start with `name` and a colon, or its value is a quoted text
// that goes on past the line.
struct ValueSpan {
    std::size_t colon, begin, end;
};

std::optional<ValueSpan> value_span(std::string_view line, std::string_view name) {
    if (!line.starts_with(name)) return std::nullopt;
    std::size_t i = name.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != ':') return std::nullopt;
    const std::size_t colon = i++;
    if (i < line.size() && line[i] != ' ' && line[i] != '\t') return std::nullopt;  // "name:x" is no entry
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t begin = i;
    std::size_t end = begin;
    if (begin < line.size() && (line[begin] == '"' || line[begin] == '\'')) {
        const char quote = line[begin];
        for (end = begin + 1; end < line.size(); ++end) {
            if (quote == '"' && line[end] == '\\') ++end;
            else if (line[end] == quote) break;
        }
        if (end >= line.size()) return std::nullopt;
        ++end;
    } else {
        // A plain value runs to a comment ("#" after white space) or the end of the line.
        for (end = begin; end < line.size(); ++end)
            if (line[end] == '#' && (end == begin || line[end - 1] == ' ' || line[end - 1] == '\t')) break;
        while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    }
    return ValueSpan{colon, begin, end};
}

bool is_null_word(std::string_view s) { return s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// True when no line after `line_no` continues the value of a key that stands at column 0 of that
// line: the next line with content (not blank, not a comment) starts at column 0, or there is none.
bool value_ends_on_line(const std::vector<std::string_view>& lines, std::size_t line_no) {
    for (std::size_t i = line_no + 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        return first == 0;
    }
    return true;
}

// The lines (0-based) whose value set_config_line may replace: every line where the parser finds
// the top-level key `name` at column 0 with a value that stands whole on that line, plainly
// written or quoted, without tag or anchor. Only those lines can be rewritten without changing
// what any other key reads. None when the text is not a mapping, and none when any occurrence of
// the key is another kind of line: the last one is what the loader reads, and rewriting only the
// others would change nothing it sees.
std::optional<std::set<std::size_t>> value_lines(const std::string& text, std::string_view name) {
    YAML::Node doc;
    try {
        doc = YAML::Load(text);  // the first document only: never the endless ones after a stray ','
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
    std::set<std::size_t> out;
    if (doc.IsNull()) return out;
    if (!doc.IsMap()) return std::nullopt;
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) {
        lines.push_back(line);
        return std::string();
    });
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const YAML::Node k = it->first;  // copies: the iterator hands out a temporary pair
        const YAML::Node v = it->second;
        if (!k.IsScalar() || k.Scalar() != name) continue;
        const auto line_no = static_cast<std::size_t>(k.Mark().line);
        if (k.Tag() != "?" || k.Mark().column != 0 || line_no >= lines.size()) return std::nullopt;
        const std::string_view line = lines[line_no];
        const auto span = value_span(line, name);
        if (!span) return std::nullopt;
        const std::string_view written = line.substr(span->begin, span->end - span->begin);
        const bool same_line = v.Mark().line == k.Mark().line &&
                               static_cast<std::size_t>(v.Mark().column) == span->begin;
        bool whole = false;
        if (written.empty()) {
            whole = v.IsNull() && value_ends_on_line(lines, line_no);
        } else if (written.front() == '"' || written.front() == '\'') {
            whole = same_line && v.IsScalar() && v.Tag() == "!";
        } else if (v.IsNull()) {
            whole = same_line && is_null_word(written);
        } else {
            whole = same_line && v.IsScalar() && v.Tag() == "?" && v.Scalar() == written;
        }
        if (!whole) return std::nullopt;
        out.insert(line_no);
    }
    return out;
}

// Equality of two read values where a NaN equals a NaN: "x: .nan" reads the same before and after.
bool same_reading(const Value& a, const Value& b) {
    if (a.v.index() != b.v.index()) return false;
    if (const auto* d = std::get_if<double>(&a.v)) {
        const double e = std::get<double>(b.v);
        return *d == e || (std::isnan(*d) && std::isnan(e));
    }
    if (const auto* l = std::get_if<List>(&a.v)) {
        const List& m = std::get<List>(b.v);
        return std::equal(l->begin(), l->end(), m.begin(), m.end(), same_reading);
    }
    if (const auto* l = std::get_if<Map>(&a.v)) {
        const Map& m = std::get<Map>(b.v);
        return std::equal(l->begin(), l->end(), m.begin(), m.end(), [](const auto& x, const auto& y) {
            return x.first == y.first && same_reading(x.second, y.second);
        });
    }
    return a == b;
}

// The top-level entries of `text` other than `name`, as the loader reads them, repeated keys
// kept in file order; none when the text does not load as a mapping.
std::optional<Map> other_entries(const std::string& text, std::string_view name) {
    Value doc;
    try {
        doc = parse_yaml(text, "config.yaml", YamlOptions{.keep_duplicate_keys = true});
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (doc.is_null()) return Map{};
    if (!doc.is_map()) return std::nullopt;
    Map out = std::get<Map>(std::move(doc.v));
    std::erase_if(out, [&](const auto& entry) { return entry.first == name; });
    return out;
}

// The edit as the lines show it: the key's lines rewritten, or the key appended; the text itself
// when neither can be done.
std::string edit_lines(std::string_view text, std::string_view name, const std::string& rendered) {
    const auto lines = value_lines(std::string(text), name);
    if (!lines) return std::string(text);
    std::size_t line_no = 0;
    std::string out = for_each_line(text, [&](std::string_view line) {
        if (!lines->contains(line_no++)) return std::string(line);
        const auto span = value_span(line, name);
        std::string rest(line.substr(span->end));
        if (span->begin == span->end && !rest.empty()) rest = " " + rest;  // a comment right after the colon
        return std::string(line.substr(0, span->colon + 1)) + (rendered.empty() ? "" : " " + rendered) + rest;
    });
    if (!lines->empty()) return out;
    if (!out.empty() && out.back() != '\n') {
        // A line break after an indented last line could end a block text with one more line
        // break than it had.
        const std::size_t last = out.rfind('\n') + 1;  // 0 when there is a single line
        if (out[last] == ' ' || out[last] == '\t') return std::string(text);
        out += '\n';
    }
    const std::size_t appended_line = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    out += std::string(name) + ":" + (rendered.empty() ? "" : " " + rendered) + "\n";
    // The new line must read as an entry of its own (a plain text on the last line, say, would
    // take it as its continuation).
    if (value_lines(out, name) != std::set<std::size_t>{appended_line}) return std::string(text);
    return out;
}

}  // namespace

std::string normalize_line_ends(std::string_view text) { return text::normalize_line_ends(text); }

std::string set_config_line(std::string_view text, Config::Key key, const Value& value) {
    const std::string_view name = Config::entry(key).name;
    const std::string original(text);
    std::string out = edit_lines(text, name, Config::render(key, value));
    if (out == original) return out;
    // The line checks above follow YAML; the loader is more lenient in places, and how it reads a
    // line can then hang on the lines after it. yaml-cpp reads a word without a colon at column 0
    // under a key with an empty value ("a:\nb # c") as a key of its own when it ends the text,
    // and as the value of "a" once anything follows: appending a line would change "a" and drop
    // "b". So the edit stands only when every other key reads as before.
    const auto before = other_entries(original, name);
    const auto after = other_entries(out, name);
    if (!before || !after || !same_reading(*before, *after)) return original;
    return out;
}

std::string read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(texts::file_unreadable(path.string(), std::strerror(errno)));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(texts::file_unreadable(path.string(), std::strerror(errno)));
    return content;
}

void write_file_atomically(const fs::path& path, std::string_view content) {
    try {
        files::write_atomically(path, content);
    } catch (const files::WriteError& e) {
        if (e.read_only()) throw std::runtime_error(texts::file_read_only(e.path().string()));
        throw std::runtime_error(texts::file_unwritable(e.path().string(), std::strerror(e.code().value())));
    }
}

namespace {

// True when `text` parses as a settings mapping that reads `value` for `key` (whatever the other
// keys hold: the edit is of one line).
bool reads_as(const std::string& text, const fs::path& path, Config::Key key, const Value& value) {
    try {
        const Value parsed = parse_yaml(text, path.string());
        if (!parsed.is_map()) return false;
        const Value* raw = parsed.find(std::string(Config::entry(key).name));
        return Config::read(key, raw ? *raw : Config::entry(key).fallback) == Config::read(key, value);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void write_setting(const fs::path& path, Config::Key key, const Value& value) {
    const SettingChange change{key, value};
    write_settings(path, std::span(&change, 1));
}

void write_settings(const fs::path& path, std::span<const SettingChange> changes) {
    // A value the table refuses is never written; its message says why.
    for (const auto& [key, value] : changes) (void)Config::read(key, value);
    const std::string original = read_text_file(path);
    std::string edited = normalize_line_ends(original);
    for (const auto& [key, value] : changes) edited = set_config_line(edited, key, value);
    const auto check = [&](const std::string& text) {
        for (const auto& [key, value] : changes)
            if (!reads_as(text, path, key, value))
                throw std::runtime_error(texts::setting_not_read_back(path.string(), std::string(Config::entry(key).name)));
    };
    check(edited);
    if (edited != original) write_file_atomically(path, edited);
    check(read_text_file(path));
}

}  // namespace murmel
