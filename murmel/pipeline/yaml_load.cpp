/*
 * Turns YAML text into a Value tree under limits on size, nesting and alias expansion. parse_yaml
 * first rejects oversized text, invalid UTF-8 and control characters, normalises line ends and
 * makes sure the text holds at most one document; only then does yaml-cpp build its node tree, and
 * yaml-cpp errors are rethrown as std::runtime_error with a 1-based line and column. A Converter
 * then walks that tree once, resolving scalars by tag and by YAML's plain forms, counting nodes
 * and text bytes across the whole walk, and collapsing repeated keys unless the options keep them.
 * describe_value renders a Value back as one line of text for messages.
 */
#include "murmel/pipeline/yaml_load.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "murmel/base/files.h"
#include "murmel/pipeline/text.h"

namespace murmel {
namespace {

constexpr int MAX_DEPTH = 512;
const std::string TAG_PREFIX = "tag:yaml.org,2002:";
// What one document may expand to through its aliases. A text within MAX_YAML_BYTES never
// reaches either limit without aliases (every value takes at least one byte, every text byte at
// least one byte of the file); a few lines of nested aliases ("a billion laughs") do at once.
constexpr std::size_t MAX_NODES = MAX_YAML_BYTES;
// Text is counted as scalar bytes plus key bytes, so each use of an alias to a long string adds
// that string's length again.
constexpr std::size_t MAX_TEXT_BYTES = 4 * MAX_YAML_BYTES;

// Every message takes one shape, "source: line L, column C: what"; callers pass 1-based numbers.
std::string at(const std::string& source, std::size_t line, std::size_t column, const std::string& what) {
    return source + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

/// Checks strict UTF-8 without control characters; throws with the position (line, code-point
/// column) of the first bad byte.
void check_utf8(std::string_view s, const std::string& source) {
    // The column counts code points, not bytes, and a CR advances the column like any other
    // character; only LF starts a new line.
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < s.size();) {
        const auto cp = text::decode_next(s, i);
        if (!cp) throw std::runtime_error(at(source, line, column, "invalid UTF-8"));
        // YAML allows no other control characters; yaml-cpp would end the text at a NUL.
        if ((*cp < 0x20 && *cp != U'\t' && *cp != U'\n' && *cp != U'\r') || *cp == 0x7F) {
            // A code point below U+0080 fits "U+%04X" as two prefix characters, four hex digits
            // and the terminator, within eight bytes.
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*cp));
            throw std::runtime_error(at(source, line, column, std::string("the control character ") + code));
        }
        if (*cp == U'\n')
            ++line, column = 1;
        else
            ++column;
    }
}

/// An optional sign, then 0x and hex digits, 0 and octal digits, or decimal digits; nullopt for
/// anything else and for a value beyond 64 bits.
std::optional<std::int64_t> to_int(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // Only a lowercase 0x selects hex. A leading 0 followed by more digits selects octal, so "010"
    // gives 8 and "08" fails, while a lone "0" stays decimal.
    if (s.starts_with("0x"))
        base = 16, s.remove_prefix(2);
    else if (s.size() > 1 && s[0] == '0')
        base = 8, s.remove_prefix(1);
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // The sign is already removed, so from_chars must consume every remaining character; "+" alone
    // or "0x" leaves s empty and fails.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > MAX + (negative ? 1 : 0)) return std::nullopt;
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // The magnitude of the most negative int64 does not fit in int64, so one is taken off before
    // negating and subtracted after: 9223372036854775808 becomes -9223372036854775807 - 1.
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::optional<double> to_float(std::string_view s) {
    double sign = 1.0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        if (s[0] == '-') sign = -1.0;
        s.remove_prefix(1);
    }
    // A sign before .inf picks which infinity is returned, while any sign before .nan is dropped.
    if (s == ".inf" || s == ".Inf" || s == ".INF") return sign * std::numeric_limits<double>::infinity();
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars would take a minus left after the sign as a second sign, so "--1" is refused
    // here.
    if (s.empty() || s[0] == '-' || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return sign * value;
}

/// The plain float forms: digits with a point, a point with digits, infinities and NaN.
bool is_plain_float(const std::string& s) {
    // A point, an infinity or a NaN form is required, so "10" and "1e5" are not floats here: "1e5"
    // stays text once to_int has refused it. An exponent needs an explicit sign.
    static const std::regex FLOAT(
        "[-+]?[0-9]+\\.[0-9]*(?:[eE][-+][0-9]+)?|\\.[0-9]+(?:[eE][-+][0-9]+)?"
        "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)");
    return std::regex_match(s, FLOAT);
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
        Value value = _convert(node, depth);
        if (!node.Mark().is_null()) value.line = static_cast<std::uint32_t>(node.Mark().line + 1);
        return value;
    }

private:
    Value _convert(const YAML::Node& node, int depth) {
        // The node is counted before its type is known, so every sequence, mapping, scalar and
        // null counts. Aliased nodes count again each time they are reached.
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
        // An empty value tagged !!str becomes the empty string rather than null.
        if (tag == TAG_PREFIX + "str") return std::string();
        if (non_specific(tag) || tag == TAG_PREFIX + "null") return {};
        _bad_tag(node);
    }

    Value _scalar(const YAML::Node& node) const {
        const std::string& tag = node.Tag();
        const std::string& text = node.Scalar();
        // Such scalars stay text, so '10' is the string 10, while a plain 10 is resolved below.
        if (tag == "!") return text;  // quoted or block scalar
        if (tag == "?" || tag.empty()) {
            // With scalars_as_text only the null forms are still resolved, so yes stays the text
            // "yes" while ~ is null.
            if (!options_.scalars_as_text) return resolve_plain_scalar(text);
            if (is_null_form(text)) return {};
            return text;
        }
        if (!tag.starts_with(TAG_PREFIX)) _bad_tag(node);
        const std::string kind = tag.substr(TAG_PREFIX.size());
        if (kind == "null") return {};
        if (kind == "str") return text;
        // Under scalars_as_text, explicit int, float and bool tags yield the text without checking
        // it.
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
        if (!non_specific(tag) && tag != TAG_PREFIX + "seq") _bad_tag(node);
        List out;
        out.reserve(node.size());
        // Each child goes through convert, so it gets its own line and adds to the same node and
        // text counters.
        for (const auto& item : node) out.push_back(convert(item, depth + 1));
        return out;
    }

    std::string _key(const YAML::Node& key) const {
        // A null key that is defined yields its scalar text and an undefined one the empty string;
        // a sequence or mapping as a key is refused.
        if (key.IsNull()) return key.IsDefined() ? key.Scalar() : std::string();
        if (!key.IsScalar()) _fail(key.Mark(), "a mapping key must be a scalar");
        return key.Scalar();
    }

    Value _mapping(const YAML::Node& node, int depth) {
        const std::string& tag = node.Tag();
        if (!non_specific(tag) && tag != TAG_PREFIX + "map") _bad_tag(node);
        Map entries;
        for (const auto& entry : node) {
            std::string key = _key(entry.first);
            // Keys count toward the text limit like scalar values, because _convert counts only
            // the values it visits.
            _count_text(key.size(), entry.first.Mark());
            entries.emplace_back(std::move(key), convert(entry.second, depth + 1));
        }
        if (options_.keep_duplicate_keys) return entries;
        return _collapse(std::move(entries));
    }

    /// Later values of a repeated key replace earlier ones at the earlier position.
    static Map _collapse(Map entries) {
        Map out;
        out.reserve(entries.size());
        std::unordered_map<std::string, std::size_t> index;
        for (auto& [k, v] : entries) {
            // The index maps each key to its slot in out: for a: 1, b: 2, a: 3 the result is a: 3,
            // b: 2.
            auto [it, inserted] = index.emplace(k, out.size());
            if (inserted)
                out.emplace_back(std::move(k), std::move(v));
            else
                out[it->second].second = std::move(v);
        }
        return out;
    }

    // Both are references, so a Converter must not outlive the source and options passed to it.
    const std::string& source_;
    const YamlOptions& options_;
    std::size_t nodes_ = 0;
    std::size_t text_bytes_ = 0;
};

/// Notes where a document's first node begins; builds nothing.
class FirstNode : public YAML::EventHandler {
public:
    YAML::Mark mark = YAML::Mark::null_mark();

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& m, YAML::anchor_t) override { _note(m); }
    void OnAlias(const YAML::Mark& m, YAML::anchor_t) override { _note(m); }
    void OnScalar(const YAML::Mark& m, const std::string&, YAML::anchor_t, const std::string&) override { _note(m); }
    void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        _note(m);
    }
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        _note(m);
    }
    void OnMapEnd() override {}

private:
    void _note(const YAML::Mark& m) {
        // Only the first node event of the document is kept; later events leave mark unchanged.
        if (mark.is_null()) mark = m;
    }
};

/// Throws when the text holds more than one document. yaml-cpp reads a ',' outside brackets that
/// follows a finished node (or stands first) as the start of another, empty document that never
/// consumes it: asking for every document never returns, so at most two are asked for.
void check_single_document(const std::string& text, const std::string& source) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    FirstNode first, second;
    // HandleNextDocument returns false when no document is left, so a text with zero documents or
    // one document returns here.
    if (!parser.HandleNextDocument(first) || !parser.HandleNextDocument(second)) return;
    const YAML::Mark mark = second.mark;
    if (mark.is_null()) throw std::runtime_error(source + ": expected a single document, found another");
    const auto pos = static_cast<std::size_t>(mark.pos);
    // Where the second document's first node starts decides the message: on a ',' it points at the
    // stray comma, otherwise it reports another document.
    const bool comma = pos < text.size() && text[pos] == ',';
    throw std::runtime_error(at(source, static_cast<std::size_t>(mark.line) + 1,
                                static_cast<std::size_t>(mark.column) + 1,
                                comma ? "',' where a value should begin" : "expected a single document, found another"));
}

void describe_into(const Value& value, std::string& out) {
    struct Visitor {
        std::string& out;
        void operator()(std::monostate) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::int64_t i) const { out += std::to_string(i); }
        void operator()(double d) const {
            std::array<char, 32> buf{};
            // to_chars without a precision writes the shortest form that reads back as the same
            // double, and 32 bytes hold any such form.
            auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
            out.append(buf.data(), r.ptr);
        }
        void operator()(const std::string& s) const {
            // Strings are quoted, with quotes, backslashes, newlines and tabs escaped, while map
            // keys are written bare: {a: [1, "x"]}.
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

// Plain scalars resolve in a fixed order: null forms, then booleans, integers and floats. So "on"
// is true, "0x1F" is 31 and "1.0" is 1.0, and anything else stays text.
Value resolve_plain_scalar(std::string_view s) {
    if (is_null_form(s)) return {};
    if (auto b = to_bool(s)) return *b;
    if (auto i = to_int(s)) return *i;
    const std::string text(s);
    if (is_plain_float(text))
        if (auto f = to_float(text)) return *f;
    return text;
}

Value parse_yaml(std::string_view text, const std::string& source, const YamlOptions& options) {
    // The size is checked on the raw bytes before anything else, so an oversized text is refused
    // without being decoded.
    if (text.size() > MAX_YAML_BYTES) throw std::runtime_error(source + ": larger than 1 MiB");
    check_utf8(text, source);
    // A lone CR is a line break in YAML, but not to yaml-cpp: the text it reads has LF only (so
    // a file reads the same before and after the menu's edits, which write LF).
    const std::string lf = text::normalize_line_ends(text);
    YAML::Node doc;
    try {
        // YAML::Load reads only the first document, so a second one is looked for beforehand. A
        // parse error in either step gets the source name and a 1-based position.
        check_single_document(lf, source);
        doc = YAML::Load(lf);
    } catch (const YAML::Exception& e) {
        if (e.mark.is_null()) throw std::runtime_error(source + ": " + e.msg);
        throw std::runtime_error(at(source, static_cast<std::size_t>(e.mark.line) + 1,
                                    static_cast<std::size_t>(e.mark.column) + 1, e.msg));
    }
    // A document that yaml-cpp leaves undefined becomes null without going through the Converter.
    if (!doc.IsDefined()) return {};
    return Converter(source, options).convert(doc, 0);
}

Value load_yaml_file(const std::filesystem::path& path, const YamlOptions& options) {
    const std::string name = path.string();
    std::string text;
    try {
        // One byte past the limit is enough to refuse the file: a huge one is never read whole.
        text = files::read_file(path, MAX_YAML_BYTES + 1);
    } catch (const std::system_error& e) {
        // A missing file and any other read error get different messages; the size limit itself is
        // enforced by parse_yaml.
        if (e.code() == std::errc::no_such_file_or_directory)
            throw std::runtime_error(name + ": the file does not exist");
        throw std::runtime_error(name + ": cannot be read: " + e.code().message());
    }
    return parse_yaml(text, name, options);
}

std::string describe_value(const Value& value) {
    std::string out;
    describe_into(value, out);
    return out;
}

}  // namespace murmel
