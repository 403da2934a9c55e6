#pragma once
// Unicode text helpers. Every length, cut and ratio of the program counts code points; white
// space is Unicode White_Space plus U+001C..U+001F. Strings are UTF-8 throughout.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmel::text {

/// Number of code points in a UTF-8 string (invalid bytes count as one each).
std::size_t length(std::string_view s);

/// The first n code points of s (all of s when it is shorter).
std::string prefix(std::string_view s, std::size_t n);

/// True for Unicode White_Space and the information separators U+001C..U+001F.
bool is_space(char32_t c);

/// s without white space at either end.
std::string trim(std::string_view s);
/// The same as trim, as a view into s.
std::string_view trim_view(std::string_view s);

/// Decodes the code point at byte offset i and advances i past it; nullopt for a sequence that
/// is not valid UTF-8 (overlong forms and surrogates included), with i past its bad bytes.
std::optional<char32_t> decode_next(std::string_view s, std::size_t& i);

/// decode_next, with U+FFFD for an invalid sequence.
char32_t next_code_point(std::string_view s, std::size_t& i);

/// The text with every CR LF and every lone CR turned into LF (YAML's and the settings files'
/// line breaks).
std::string normalize_line_ends(std::string_view text);

/// The most code points of recognised text the program keeps (pastes, logs, corrects).
inline constexpr std::size_t MAX_RECOGNISED_CODE_POINTS = 100'000;

/// Recognised text made safe to paste and log: C0 control characters other than tab and line
/// feed, and DEL, removed; then cut to MAX_RECOGNISED_CODE_POINTS code points.
std::string recognised(std::string_view s);

/// Full Unicode lower-case mapping (locale independent: "İ" becomes "i̇", "ẞ" becomes "ß").
std::string to_lower(std::string_view s);

/// Full Unicode case folding, for comparing without case ("ß" and "SS" both become "ss", "Ё"
/// and "ё" both "ё").
std::string fold_case(std::string_view s);

/// A compiled case-insensitive Unicode regular expression (ICU syntax). Immutable after
/// construction and safe to use from several threads at once.
class Regex {
public:
    /// Throws std::invalid_argument with ICU's error name when the pattern does not compile.
    explicit Regex(std::string_view pattern, bool case_insensitive = true);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    /// True when the whole of s matches.
    bool full_match(std::string_view s) const;
    /// True when some part of s matches.
    bool search(std::string_view s) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace murmel::text
