#pragma once
// Safe YAML loading into plain data (Value): mappings in file order, lists, strings, integers,
// floats, booleans and null. Plain scalars keep the YAML 1.1 forms settings files rely on: the
// truth words (yes/no, on/off, true/false), null and ~, decimal, leading-0 octal and 0x hex
// integers, and floats with a point, .inf and .nan. Nothing else of YAML 1.1's type library:
// base-60 and binary numbers, digit underscores, merge keys ("<<" is an ordinary key) and the
// omap, pairs, set and timestamp tags. Quoted and block scalars stay strings. Nothing but plain
// data can be built, whatever the document says.
//
// Pure functions: any thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "murmel/pipeline/value.h"

namespace murmel {

/// The largest YAML text (or file) that is read.
inline constexpr std::size_t MAX_YAML_BYTES = std::size_t{1} << 20;

struct YamlOptions {
    /// Plain scalars stay text (only the null forms become null). Used where the content is words
    /// typed by the user, so "yes" or "1.10" keeps its spelling.
    bool scalars_as_text = false;
    /// Keep every entry of a mapping that repeats a key, in file order. Otherwise the later value
    /// replaces the earlier one at the earlier position.
    bool keep_duplicate_keys = false;
};

/// Parses one YAML document; every value keeps the line it starts on (Value::line). An empty
/// document (or only comments) gives null. Throws
/// std::runtime_error "<source>: line L, column C: <what>" (1-based) for malformed YAML, invalid
/// UTF-8, more than one document, or a tag that does not name plain data; "<source>: <what>" for
/// a text over MAX_YAML_BYTES or aliases that expand beyond a million values or 4 MiB of text.
Value parse_yaml(std::string_view text, const std::string& source, const YamlOptions& options = {});

/// Reads the file as UTF-8 and parses it; the path is the source in messages. Throws
/// std::runtime_error naming the file when it is missing, unreadable or over MAX_YAML_BYTES.
Value load_yaml_file(const std::filesystem::path& path, const YamlOptions& options = {});

/// The value of an untagged plain scalar under the rules above (null, bool, int, float, or the
/// text itself). An integer beyond 64 bits stays text.
Value resolve_plain_scalar(std::string_view s);

/// A short one-line rendering of a value for messages: strings quoted, lists and mappings in
/// flow style.
std::string describe_value(const Value& value);

}  // namespace murmel
