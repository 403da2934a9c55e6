#include "murmel/pipeline/yaml_load.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <unordered_map>

#include <yaml-cpp/yaml.h>

#include "murmel/pipeline/text.h"

namespace murmel {
namespace {

constexpr int MAX_DEPTH = 512;
// What one document may expand to through its aliases. A text within MAX_YAML_BYTES never
// reaches either limit without aliases (every value takes at least one byte, every text byte at
// least one byte of the file); a few lines of nested aliases ("a billion laughs") do at once.
constexpr std::size_t MAX_NODES = MAX_YAML_BYTES;
constexpr std::size_t MAX_TEXT_BYTES = 4 * MAX_YAML_BYTES;
const std::string TAG_PREFIX = "tag:yaml.org,2002:";

std::string at(const std::string& source, std::size_t line, std::size_t column, const std::string& what) {
    return source + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

/// Checks strict UTF-8 without control characters; throws with the position (line, code-point column) of the first bad byte.
void check_utf8(std::string_view s, const std::string& source) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (c < 0x80)
            len = 1, cp = c;
        else if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr std::array<char32_t, 5> MIN_FOR_LEN{0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < MIN_FOR_LEN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) throw std::runtime_error(at(source, line, column, "invalid UTF-8"));
        // YAML allows no other control characters; yaml-cpp would end the text at a NUL.
        if ((cp < 0x20 && cp != U'\t' && cp != U'\n' && cp != U'\r') || cp == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            throw std::runtime_error(at(source, line, column, std::string("the control character ") + code));
        }
        if (cp == U'\n')
            ++line, column = 1;
        else
            ++column;
        i += len;
    }
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// True when `line` starts with the document marker `marker` ("---" or "...") on its own or
/// followed by white space.
bool starts_marker(std::string_view line, std::string_view marker) {
    return line.starts_with(marker) && (line.size() == marker.size() || blank(line[marker.size()]));
}

/// yaml-cpp never returns from a document whose first token is ',' (it loops, taking memory):
/// such a document is refused here. Walks each document's start (after "---", "...", directives,
/// comments, anchors and tags) to its first content character.
void check_document_starts(std::string_view s, const std::string& source) {
    bool at_start = true;
    std::size_t line_no = 0;
    for (std::size_t pos = 0; pos <= s.size(); ++line_no) {
        const std::size_t end = std::min(s.find('\n', pos), s.size());
        std::string_view line = s.substr(pos, end - pos);
        pos = end + 1;
        std::size_t i = 0;
        if (starts_marker(line, "---")) {
            at_start = true;
            i = 3;
        } else if (starts_marker(line, "...")) {
            at_start = true;
            continue;
        } else if (!at_start || line.starts_with('%')) {
            continue;
        }
        while (i < line.size()) {
            while (i < line.size() && blank(line[i])) ++i;
            if (i < line.size() && (line[i] == '&' || line[i] == '!')) {  // a node property
                if (line.substr(i).starts_with("!<")) {  // a verbatim tag runs to its '>'
                    i = std::min(line.find('>', i), line.size());
                    if (i < line.size()) ++i;
                    continue;
                }
                ++i;  // an anchor or tag name ends at white space or a flow indicator
                while (i < line.size() && !blank(line[i]) && std::string_view(",[]{}").find(line[i]) == std::string_view::npos)
                    ++i;
                continue;
            }
            break;
        }
        if (i == line.size() || line[i] == '#') continue;  // nothing yet on this line
        if (line[i] == ',')
            throw std::runtime_error(at(source, line_no + 1, i + 1, "',' where a value should begin"));
        at_start = false;
    }
}

std::string without_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '_') out += c;
    return out;
}

/// Unsigned digits in a base; nullopt on overflow or a bad digit.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    return v;
}

/// "a:b:c" in base 60; every part decimal.
std::optional<std::uint64_t> parse_sexagesimal(std::string_view s) {
    std::uint64_t total = 0;
    std::size_t start = 0;
    while (true) {
        const auto end = s.find(':', start);
        const auto part = parse_unsigned(s.substr(start, end - start), 10);
        if (!part) return std::nullopt;
        if (__builtin_mul_overflow(total, std::uint64_t{60}, &total) ||
            __builtin_add_overflow(total, *part, &total))
            return std::nullopt;
        if (end == std::string_view::npos) return total;
        start = end + 1;
    }
}

/// An integer written as YAML 1.1 allows (sign, 0b, 0x, leading-0 octal, base 60, underscores).
std::optional<std::int64_t> to_int(std::string_view text) {
    std::string s = without_underscores(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    std::optional<std::uint64_t> magnitude;
    if (s.find(':') != std::string::npos)
        magnitude = parse_sexagesimal(s);
    else if (s.starts_with("0b"))
        magnitude = parse_unsigned(std::string_view(s).substr(2), 2);
    else if (s.starts_with("0x"))
        magnitude = parse_unsigned(std::string_view(s).substr(2), 16);
    else if (s.size() > 1 && s[0] == '0')
        magnitude = parse_unsigned(std::string_view(s).substr(1), 8);
    else
        magnitude = parse_unsigned(s, 10);
    if (!magnitude) return std::nullopt;
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (*magnitude > MAX) return std::nullopt;
        return static_cast<std::int64_t>(*magnitude);
    }
    if (*magnitude > MAX + 1) return std::nullopt;
    if (*magnitude == MAX + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*magnitude);
}

std::optional<double> to_float(std::string_view text) {
    std::string s = without_underscores(text);
    double sign = 1.0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        if (s[0] == '-') sign = -1.0;
        s.erase(0, 1);
    }
    if (s == ".inf" || s == ".Inf" || s == ".INF") return sign * std::numeric_limits<double>::infinity();
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    if (const auto colon = s.rfind(':'); colon != std::string::npos) {
        // Base 60: whole parts, then the last part with its fraction.
        const auto whole = parse_sexagesimal(std::string_view(s).substr(0, colon));
        const std::string_view last = std::string_view(s).substr(colon + 1);
        auto r = std::from_chars(last.data(), last.data() + last.size(), value);
        if (!whole || r.ec != std::errc() || r.ptr != last.data() + last.size()) return std::nullopt;
        return sign * (static_cast<double>(*whole) * 60.0 + value);
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return sign * value;
}

std::optional<bool> to_bool(std::string_view s) {
    static const std::array<std::string_view, 9> TRUE_FORMS{"yes",  "Yes", "YES", "true", "True",
                                                            "TRUE", "on",  "On",  "ON"};
    static const std::array<std::string_view, 9> FALSE_FORMS{"no",    "No",  "NO",  "false", "False",
                                                             "FALSE", "off", "Off", "OFF"};
    for (auto f : TRUE_FORMS)
        if (s == f) return true;
    for (auto f : FALSE_FORMS)
        if (s == f) return false;
    return std::nullopt;
}

bool is_null_form(std::string_view s) {
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

bool non_specific(const std::string& tag) { return tag.empty() || tag == "?" || tag == "!"; }

class Converter {
public:
    Converter(const std::string& source, const YamlOptions& options) : source_(source), options_(options) {}

    Value convert(const YAML::Node& node, int depth) {
        if (depth > MAX_DEPTH) _fail(node.Mark(), "nesting deeper than 512 levels");
        if (++nodes_ > MAX_NODES) _fail(node.Mark(), "aliases expand to more than 1048576 values");
        if (node.IsScalar()) _count_text(node.Scalar().size(), node.Mark());
        switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                return _null_node(node);
            case YAML::NodeType::Scalar:
                return _scalar(node);
            case YAML::NodeType::Sequence:
                return _sequence(node, depth);
            case YAML::NodeType::Map:
                return _mapping(node, depth);
        }
        return {};
    }

private:
    [[noreturn]] void _fail(const YAML::Mark& mark, const std::string& what) const {
        if (mark.is_null()) throw std::runtime_error(source_ + ": " + what);
        throw std::runtime_error(at(source_, static_cast<std::size_t>(mark.line) + 1,
                                    static_cast<std::size_t>(mark.column) + 1, what));
    }

    void _count_text(std::size_t bytes, const YAML::Mark& mark) {
        if ((text_bytes_ += bytes) > MAX_TEXT_BYTES) _fail(mark, "aliases expand to more than 4 MiB of text");
    }

    [[noreturn]] void _bad_tag(const YAML::Node& node) const {
        _fail(node.Mark(), "the tag '" + node.Tag() + "' does not name plain data");
    }

    Value _null_node(const YAML::Node& node) const {
        const std::string& tag = node.Tag();
        if (tag == TAG_PREFIX + "str") return std::string();
        if (non_specific(tag) || tag == TAG_PREFIX + "null") return {};
        _bad_tag(node);
    }

    Value _scalar(const YAML::Node& node) const {
        const std::string& tag = node.Tag();
        const std::string& text = node.Scalar();
        if (tag == "!") return text;  // quoted or block scalar
        if (tag == "?" || tag.empty()) {
            if (!options_.scalars_as_text) return resolve_plain_scalar(text);
            if (is_null_form(text)) return {};
            return text;
        }
        if (!tag.starts_with(TAG_PREFIX)) _bad_tag(node);
        const std::string kind = tag.substr(TAG_PREFIX.size());
        if (kind == "null") return {};
        if (kind == "str" || kind == "timestamp") return text;
        if (options_.scalars_as_text && (kind == "int" || kind == "float" || kind == "bool")) return text;
        if (kind == "int") {
            if (auto i = to_int(text)) return *i;
            _fail(node.Mark(), "'" + text + "' is not an integer");
        }
        if (kind == "float") {
            if (auto f = to_float(text)) return *f;
            _fail(node.Mark(), "'" + text + "' is not a number");
        }
        if (kind == "bool") {
            if (auto b = to_bool(text)) return *b;
            _fail(node.Mark(), "'" + text + "' is not a boolean");
        }
        _bad_tag(node);
    }

    Value _sequence(const YAML::Node& node, int depth) {
        const std::string& tag = node.Tag();
        if (!non_specific(tag) && tag != TAG_PREFIX + "seq" && tag != TAG_PREFIX + "omap" &&
            tag != TAG_PREFIX + "pairs")
            _bad_tag(node);
        List out;
        out.reserve(node.size());
        for (const auto& item : node) out.push_back(convert(item, depth + 1));
        return out;
    }

    std::string _key(const YAML::Node& key) const {
        if (key.IsNull()) return key.IsDefined() ? key.Scalar() : std::string();
        if (!key.IsScalar()) _fail(key.Mark(), "a mapping key must be a scalar");
        return key.Scalar();
    }

    Value _mapping(const YAML::Node& node, int depth) {
        const std::string& tag = node.Tag();
        if (!non_specific(tag) && tag != TAG_PREFIX + "map" && tag != TAG_PREFIX + "set") _bad_tag(node);
        Map merged, explicit_entries;
        for (const auto& entry : node) {
            std::string key = _key(entry.first);
            _count_text(key.size(), entry.first.Mark());
            const bool merge_key = key == "<<" && entry.first.Tag() == "?";
            if (merge_key && !options_.scalars_as_text) {
                _merge(entry.second, depth, merged);
                continue;
            }
            explicit_entries.emplace_back(std::move(key), convert(entry.second, depth + 1));
        }
        if (merged.empty() && options_.keep_duplicate_keys) return explicit_entries;
        // Merged entries come first so that explicit keys override them.
        for (auto& e : explicit_entries) merged.push_back(std::move(e));
        return _collapse(std::move(merged));
    }

    /// "<<: *base" or "<<: [*a, *b]": earlier mappings in the list win over later ones.
    void _merge(const YAML::Node& value, int depth, Map& merged) {
        std::vector<Map> sources;
        auto add = [&](const YAML::Node& n) {
            if (!n.IsMap()) _fail(n.Mark(), "a merge key needs a mapping or a list of mappings");
            Value v = convert(n, depth + 1);
            sources.push_back(std::get<Map>(std::move(v.v)));
        };
        if (value.IsSequence())
            for (const auto& n : value) add(n);
        else
            add(value);
        for (auto& source : sources)
            for (auto& e : source) {
                const bool seen = std::any_of(merged.begin(), merged.end(),
                                              [&](const auto& m) { return m.first == e.first; });
                if (!seen) merged.push_back(std::move(e));
            }
    }

    /// Later values of a repeated key replace earlier ones at the earlier position.
    static Map _collapse(Map entries) {
        Map out;
        out.reserve(entries.size());
        std::unordered_map<std::string, std::size_t> index;
        for (auto& [k, v] : entries) {
            auto [it, inserted] = index.emplace(k, out.size());
            if (inserted)
                out.emplace_back(std::move(k), std::move(v));
            else
                out[it->second].second = std::move(v);
        }
        return out;
    }

    const std::string& source_;
    const YamlOptions& options_;
    std::size_t nodes_ = 0;
    std::size_t text_bytes_ = 0;
};

void describe_into(const Value& value, std::string& out) {
    struct Visitor {
        std::string& out;
        void operator()(std::monostate) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::int64_t i) const { out += std::to_string(i); }
        void operator()(double d) const {
            std::array<char, 32> buf{};
            auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
            out.append(buf.data(), r.ptr);
        }
        void operator()(const std::string& s) const {
            out += '"';
            for (char c : s) {
                if (c == '"' || c == '\\')
                    out += '\\', out += c;
                else if (c == '\n')
                    out += "\\n";
                else if (c == '\t')
                    out += "\\t";
                else
                    out += c;
            }
            out += '"';
        }
        void operator()(const List& l) const {
            out += '[';
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i) out += ", ";
                describe_into(l[i], out);
            }
            out += ']';
        }
        void operator()(const Map& m) const {
            out += '{';
            for (std::size_t i = 0; i < m.size(); ++i) {
                if (i) out += ", ";
                out += m[i].first + ": ";
                describe_into(m[i].second, out);
            }
            out += '}';
        }
    };
    std::visit(Visitor{out}, value.v);
}

}  // namespace

Value resolve_plain_scalar(std::string_view s) {
    if (is_null_form(s)) return {};
    if (auto b = to_bool(s)) return *b;
    if (s.empty() || std::string_view("-+0123456789.").find(s[0]) == std::string_view::npos)
        return std::string(s);
    static const std::regex INT_RE(
        "^(?:[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+)$");
    static const std::regex FLOAT_RE(
        "^(?:[-+]?[0-9][0-9_]*\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?"
        "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))$");
    const std::string text(s);
    if (std::regex_match(text, INT_RE)) {
        if (auto i = to_int(text)) return *i;
        return text;  // beyond 64 bits
    }
    if (std::regex_match(text, FLOAT_RE)) {
        if (auto f = to_float(text)) return *f;
    }
    return text;
}

Value parse_yaml(std::string_view text, const std::string& source, const YamlOptions& options) {
    if (text.size() > MAX_YAML_BYTES) throw std::runtime_error(source + ": larger than 1 MiB");
    check_utf8(text, source);
    // A lone CR is a line break in YAML, but not to yaml-cpp: the text it reads has LF only (so
    // a file reads the same before and after the menu's edits, which write LF).
    const std::string lf = text::normalize_line_ends(text);
    check_document_starts(lf, source);
    std::vector<YAML::Node> docs;
    try {
        docs = YAML::LoadAll(lf);
    } catch (const YAML::Exception& e) {
        if (e.mark.is_null()) throw std::runtime_error(source + ": " + e.msg);
        throw std::runtime_error(at(source, static_cast<std::size_t>(e.mark.line) + 1,
                                    static_cast<std::size_t>(e.mark.column) + 1, e.msg));
    }
    if (docs.empty()) return {};
    if (docs.size() > 1) {
        const YAML::Mark mark = docs[1].Mark();
        const std::string what = "expected a single document, found another";
        if (mark.is_null()) throw std::runtime_error(source + ": " + what);
        throw std::runtime_error(at(source, static_cast<std::size_t>(mark.line) + 1,
                                    static_cast<std::size_t>(mark.column) + 1, what));
    }
    return Converter(source, options).convert(docs[0], 0);
}

Value load_yaml_file(const std::filesystem::path& path, const YamlOptions& options) {
    const std::string name = path.string();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), &std::fclose);
    if (!file) {
        const int err = errno;
        if (err == ENOENT) throw std::runtime_error(name + ": the file does not exist");
        throw std::runtime_error(name + ": cannot be opened: " + std::strerror(err));
    }
    std::string text;
    std::array<char, 16384> buf{};
    // One byte past the limit is enough to refuse the file: a huge one is never read whole.
    while (text.size() <= MAX_YAML_BYTES) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), file.get());
        if (n == 0) break;
        text.append(buf.data(), n);
    }
    if (std::ferror(file.get())) throw std::runtime_error(name + ": cannot be read: " + std::strerror(errno));
    return parse_yaml(text, name, options);
}

std::string describe_value(const Value& value) {
    std::string out;
    describe_into(value, out);
    return out;
}

}  // namespace murmel
